// pcxhost: the command line of the reference host. Parses arguments with CLI11 and hands the
// work to the subcommands (info, convert, trace); nothing else happens here.
#include "arguments.h"
#include "commands.h"
#include "output_format.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using pcxhost::CommonOptions;

// CLI11's help with its parser details left out: the usage line written for each command, and
// each value option shown with the name of its value ("--page N"), not its C++ type and checks.
class HelpFormatter : public CLI::Formatter {
public:
    // Keyed by the command's address and filled by main as each command is made. CLI11 hands a
    // parent's formatter to its subcommands, so one object serves them all.
    std::map<const CLI::App*, std::string> Usage;

    std::string make_usage(const CLI::App* app, std::string name) const override
    {
        // A command without an entry falls back to CLI11's generated line. With an entry, name is
        // not used, since the text already spells out the whole command.
        const auto found = Usage.find(app);
        return found == Usage.end() ? CLI::Formatter::make_usage(app, name)
                                    : "Usage: " + found->second + "\n";
    }
    std::string make_option_opts(const CLI::Option* option) const override
    {
        // Flags have no option text and show nothing after their names. A value option named "N"
        // shows " N".
        return option->get_option_text().empty() ? "" : " " + option->get_option_text();
    }
};

// A value option's help shows it with this value name.
CLI::Option* Named(CLI::Option* option, const char* value)
{
    // Returns the option, so checks and transforms can be chained after the name.
    return option->option_text(value);
}

// The options every subcommand takes; --force only where something is written.
void AddCommonOptions(CLI::App* command, CommonOptions* options, bool writes)
{
    CLI::Option* quiet = command->add_flag("-q,--quiet", options->Quiet, "only errors: no warnings, no summary");
    if (writes)
        command->add_flag("-v,--verbose", options->Verbose, "a line for every file written")->excludes(quiet);
    Named(command->add_option("--module", options->ModulePath,
                              "the filter module to load (default: the one beside libpcxread)"),
          "PATH");
    Named(command->add_option("--file-id", options->FileIdText,
                              "skip identification: pcx, dcx, ami or a number"),
          "ID")
        ->check([](const std::string& text) {
            return pcxhost::ParseFileId(text) != 0 ? std::string()
                                                   : "expected pcx, dcx, ami or 1 to 65535";
        });
    command->add_flag("--strict", options->Strict,
                      "treat warnings (missing rows, missing palette entries) as failures");
    if (writes) {
        CLI::Option* force = command->add_flag("--force", options->Force, "replace output files that exist");
        command->add_flag("--skip-existing", options->SkipExisting,
                          "keep output files that exist and convert only the rest (a batch run again)")
            ->excludes(force);
    }
    Named(command->add_option("--max-pixels", options->MaxPixels,
                              "refuse pages of more pixels (default 268435456, a 16384 x 16384 picture)"),
          "N")
        ->check(pcxhost::WholeNumber(1, UINT64_MAX, "a number of pixels from 1"));
    Named(command->add_option("--max-expansion", options->MaxExpansion,
                              "refuse pages and files whose lines claim more bytes per byte of the file "
                              "(default 64; a complete file never needs more than 32)"),
          "N")
        ->check(pcxhost::WholeNumber(1, UINT32_MAX, "a number of bytes from 1"));
}

// What the command line asked for, as the subcommands are given it.
struct Arguments {
    CommonOptions Options;
    std::vector<std::string> Files;     // info's, convert's and check's
    bool Json;                          // info, check
    int Page;                           // convert: 0 every page (or --pages')
    std::string Pages;                  // convert --pages; empty: every page
    std::string Dpi;                    // convert --dpi; empty: each page's own
    int Jobs;                           // convert -o, check
    std::string OutputDir;              // convert: empty without -o
    bool Fast, Best;                    // convert: --fast, --best
    std::string Traced;                 // trace's file
    bool Rgba;                          // trace
};

CLI::App* AddInfo(CLI::App* app, HelpFormatter* formatter, Arguments* args)
{
    CLI::App* info = app->add_subcommand("info", "format, pages, size, kind, bits and palette of each file");
    formatter->Usage[info] = "pcxhost info [OPTIONS] [--json] [--] FILE...";
    info->add_option("FILE", args->Files, "input files; - is standard input")->required();
    info->add_flag("--json", args->Json, "print one JSON array for scripts (fields: man pcxhost)");
    AddCommonOptions(info, &args->Options, false);
    info->footer("Example: pcxhost info --json scans/*.dcx");
    return info;
}

CLI::App* AddCheck(CLI::App* app, HelpFormatter* formatter, Arguments* args)
{
    CLI::App* check = app->add_subcommand("check", "identify each file by its content and report what is irregular in it");
    formatter->Usage[check] = "pcxhost check [OPTIONS] [--json] [-j N] [--] FILE...";
    check->add_option("FILE", args->Files, "input files; - is standard input")->required();
    check->add_flag("--json", args->Json, "print one JSON array for tools (fields: man pcxhost)");
    Named(check->add_option("-j,--jobs", args->Jobs, "files checked at once (default: processors)"), "N")
        ->check(CLI::Range(1, 256).description(""));
    AddCommonOptions(check, &args->Options, false);
    check->footer("Exit status: 0 every file valid (warnings allowed); 1 a file invalid, unreadable or\n"
                  "of none of the formats; 2 a wrong command line.\n\n"
                  "Example: pcxhost check --json -j 8 archive/*.pcx");
    return check;
}

// convert's choice of pages, and what its TIFF, PDF and PNG files record of them.
void AddPageOptions(CLI::App* convert, Arguments* args)
{
    CLI::Option* page = Named(convert->add_option("--page", args->Page, "convert only this page (from 1)"), "N")
                            ->check(pcxhost::WholeNumber(1, INT32_MAX, "a page number from 1"));
    Named(convert->add_option("--pages", args->Pages, "convert these pages, in the file's order: 1-3,5 or 2-"),
          "LIST")
        ->check([](const std::string& text) {
            pcxhost::PageSelection selection;
            return pcxhost::ParsePageSelection(text, &selection) ? std::string()
                                                                  : "expected pages such as 1-3,5 or 2-";
        })
        ->excludes(page);
    Named(convert->add_option("--tiff-compression", args->Options.TiffCompression,
                              "g4 (1-bit pages only), deflate, lzw or none; default: g4 for 1-bit "
                              "pages, deflate (with the predictor) for the others"),
          "KIND")
        ->check(CLI::IsMember({"g4", "deflate", "lzw", "none"}).description(""));
    Named(convert->add_option("--dpi", args->Dpi,
                              "the resolution written (TIFF, PDF page size, PNG): X or XxY dots per "
                              "inch; default: the page's own when plausible, else 72"),
          "X[xY]")
        ->check([](const std::string& text) {
            pcxhost::DpiOption dpi;
            return pcxhost::ParseDpi(text, &dpi) ? std::string() : "expected a number such as 300 or 204x196";
        });
}

CLI::App* AddConvert(CLI::App* app, HelpFormatter* formatter, Arguments* args)
{
    CLI::App* convert = app->add_subcommand(
        "convert", "write pages as PNG or netpbm (PBM, PGM, PPM, PAM) files, or all of a file's "
                   "pages as one TIFF or PDF");
    formatter->Usage[convert] = "pcxhost convert [OPTIONS] [--] INPUT OUTPUT\n"
                                "       pcxhost convert [OPTIONS] -o DIR [--] FILE...";
    convert->add_option("FILE", args->Files,
                        "INPUT OUTPUT, or with -o the inputs; - is standard input or output. The "
                        "pages of a multi-page file go to NAME-1.EXT, NAME-2.EXT, ..., or all into "
                        "one .tif, .tiff or .pdf")
        ->required();
    Named(convert->add_option("-o,--output-dir", args->OutputDir, "write DIR/NAME.EXT for every input"), "DIR");
    Named(convert->add_option("--format", args->Options.Format,
                              "png, pnm (as each page suggests), pbm, pgm, ppm, pam, tiff or pdf; "
                              "default: the output's extension, else png"),
          "FORMAT")
        ->check([](const std::string& text) {
            pcxhost::OutputFormat format;
            return pcxhost::ParseOutputFormat(text, &format)
                       ? std::string()
                       : "expected png, pnm, pbm, pgm, ppm, pam, tiff or pdf";
        });
    AddPageOptions(convert, args);
    Named(convert->add_option("-j,--jobs", args->Jobs, "files converted at once, with -o (default: processors)"), "N")
        ->check(pcxhost::WholeNumber(1, 256, "a number of files from 1 to 256"));
    const std::map<std::string, pcxhost::PngLevel> levels = {
        {"fastest", pcxhost::PngLevel::Fastest}, {"default", pcxhost::PngLevel::Default},
        {"best", pcxhost::PngLevel::Best}};
    CLI::Option* level = Named(convert->add_option("--level", args->Options.Level,
                                                   "PNG compression: fastest, default or best"),
                               "LEVEL")
                             ->transform(CLI::CheckedTransformer(levels).description(""));
    CLI::Option* fastFlag = convert->add_flag("--fast", args->Fast, "the same as --level fastest");
    convert->add_flag("--best", args->Best, "the same as --level best")->excludes(level)->excludes(fastFlag);
    fastFlag->excludes(level);
    AddCommonOptions(convert, &args->Options, true);
    convert->footer("Examples: pcxhost convert scan.dcx page.png      (page-1.png, page-2.png, ...)\n"
                    "          pcxhost convert fax.dcx fax.pdf        (one PDF of every page)\n"
                    "          pcxhost convert --pages 1-3 fax.dcx fax.tif    (one TIFF, G4 pages)\n"
                    "          pcxhost convert -o tiffs --format tiff faxes/*.dcx\n"
                    "          pcxhost convert --page 2 --format pnm scan.dcx - | pnmtopng >2.png\n"
                    "          pcxhost convert -o out -j 4 scans/*.pcx");
    return convert;
}

CLI::App* AddTrace(CLI::App* app, HelpFormatter* formatter, Arguments* args)
{
    CLI::App* trace = app->add_subcommand("trace", "print every call the module makes into the host");
    formatter->Usage[trace] = "pcxhost trace [OPTIONS] [--] FILE";
    trace->add_option("FILE", args->Traced, "input file; - is standard input")->required();
    trace->add_flag("--rgba", args->Rgba, "ask the module for RGBA lines of 8-bit 4-plane pages");
    AddCommonOptions(trace, &args->Options, false);
    trace->footer("Example: pcxhost trace photo.pcx | grep -c SoScanLine");
    return trace;
}

int RunConvert(Arguments* args)
{
    if (args->Fast || args->Best)
        args->Options.Level = args->Fast ? pcxhost::PngLevel::Fastest : pcxhost::PngLevel::Best;
    if (!args->Pages.empty())
        pcxhost::ParsePageSelection(args->Pages, &args->Options.Pages);
    if (!args->Dpi.empty())
        pcxhost::ParseDpi(args->Dpi, &args->Options.Dpi);
    if (!args->OutputDir.empty())
        return pcxhost::RunConvertMany(args->Options, args->Files, args->OutputDir, args->Page,
                                       args->Jobs > 0 ? args->Jobs : 1);
    if (args->Files.size() != 2) {
        std::fprintf(stderr, "pcxhost: convert takes INPUT OUTPUT, or -o DIR FILE...\n");
        return pcxhost::ExitUsage;
    }
    return pcxhost::RunConvertOne(args->Options, args->Files[0], args->Files[1], args->Page);
}

// What a command printed must have reached standard output: a full disk or a failing pipe
// there makes the run a failure, said in one line, not a success with output cut short.
int WithStandardOutput(int status)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    std::fprintf(stderr, "pcxhost: standard output: cannot write: %s\n",
                 errno != 0 ? std::strerror(errno) : "a write failed");
    return status == pcxhost::ExitOk ? pcxhost::ExitFailed : status;
}

} // namespace

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // Pages and files are converted side by side, each thread allocating its compressors and
    // pieces of pages. glibc maps each block above 128 KiB afresh and grows a thread's heap in
    // small steps, and every such change to the address space stalls the threads that touch new
    // memory meanwhile (a 20-page fax on 15 cores: a fifth of its time). Blocks below 1 MiB come
    // from the heaps instead, which grow 4 MiB at a time.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TOP_PAD, 4 << 20);
#endif
    CLI::App app{"pcxhost " PCXHOST_VERSION
                 ": read PCX, DCX and Ami Pro Snapshot files through the pcxfilter module"};
    app.name("pcxhost");
    // A path such as /tmp/x.pcx is a path on every platform, never a Windows-style option.
    app.allow_windows_style_options(false);
    auto formatter = std::make_shared<HelpFormatter>();
    formatter->label("Positionals", "Arguments");
    app.formatter(formatter);
    app.require_subcommand(1);
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", std::string("pcxhost ") + PCXHOST_VERSION + " (pcxread " +
                                          pcxread_version() + ")",
                         "print the version and exit");
    formatter->Usage[&app] = "pcxhost COMMAND [OPTIONS] [--] FILE...  (pcxhost COMMAND --help for more)";
    app.footer("Exit status: 0 all done; 1 a file or page failed (the others are still done);\n"
               "2 a wrong command line, or no module.  Files named - are standard input and output.\n\n"
               "Example: pcxhost convert photo.pcx photo.png");

    Arguments args = {};
    args.Jobs = pcxhost::UsableCores();
    // Subcommands take the help flag as the app has it when they are made.
    const CLI::App* info = AddInfo(&app, formatter.get(), &args);
    AddConvert(&app, formatter.get(), &args);
    const CLI::App* check = AddCheck(&app, formatter.get(), &args);
    const CLI::App* trace = AddTrace(&app, formatter.get(), &args);
    int status = 0;
    if (!pcxhost::ParseCommandLine(app, argc, argv, &status))
        return status;
    if (info->parsed())
        return WithStandardOutput(pcxhost::RunInfo(args.Options, args.Files, args.Json));
    if (check->parsed())
        return WithStandardOutput(pcxhost::RunCheck(args.Options, args.Files, args.Json, args.Jobs > 0 ? args.Jobs : 1));
    if (trace->parsed())
        return WithStandardOutput(pcxhost::RunTrace(args.Options, args.Traced, args.Rgba));
    return WithStandardOutput(RunConvert(&args));
}
