// pcxhost: the command line of the reference host. Parses arguments with CLI11 and hands the
// work to the subcommands (info, convert, trace); nothing else happens here.
#include "commands.h"
#include "identify.h"

#include <CLI/CLI.hpp>

#include <thread>

namespace {

using pcxhost::CommonOptions;

// The options every subcommand takes; --force only where something is written.
void AddCommonOptions(CLI::App* command, CommonOptions* options, bool writes)
{
    command->add_option("--module", options->ModulePath,
                        "the filter module to load (default: the one beside pcxhost)");
    command->add_option("--file-id", options->FileIdText,
                        "skip identification: pcx, dcx, ami or a number")
        ->check([](const std::string& text) {
            return pcxhost::ParseFileId(text) != 0 ? std::string()
                                                   : "expected pcx, dcx, ami or 1 to 65535";
        });
    command->add_flag("--strict", options->Strict,
                      "treat warnings (missing rows, missing palette entries) as failures");
    if (writes)
        command->add_flag("--force", options->Force, "replace output files that exist");
    command->add_option("--max-pixels", options->MaxPixels,
                        "refuse pages of more pixels (default 268435456, a 16384 x 16384 picture)")
        ->check(CLI::PositiveNumber);
    command->add_option("--max-expansion", options->MaxExpansion,
                        "refuse pages and files whose lines claim more bytes per byte of the file "
                        "(default 64; a complete file never needs more than 32)")
        ->check(CLI::PositiveNumber);
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"pcxhost: read PCX, DCX and Ami Pro Snapshot files through the pcxfilter module"};
    app.require_subcommand(1);

    CommonOptions options = {};
    std::vector<std::string> files;
    bool json = false;
    int page = 0;
    int jobs = int(std::thread::hardware_concurrency());
    std::string outputDir;

    CLI::App* info = app.add_subcommand("info", "format, pages, size, kind, bits and palette of each file");
    info->add_option("files", files, "input files")->required();
    info->add_flag("--json", json, "print one JSON array for scripts");
    AddCommonOptions(info, &options, false);

    CLI::App* convert = app.add_subcommand(
        "convert", "write PNG files: convert [--page N] INPUT OUTPUT.png, or convert -o DIR FILE...");
    convert->add_option("files", files,
                        "INPUT OUTPUT.png; with -o, the input files (pages of a multi-page "
                        "file go to NAME-1.png, NAME-2.png, ...)")
        ->required();
    convert->add_option("-o,--output-dir", outputDir, "write DIR/NAME.png for every input");
    convert->add_option("--page", page, "convert only this page (from 1)")->check(CLI::PositiveNumber);
    convert->add_option("-j,--jobs", jobs, "files converted at once, with -o (default: processors)")
        ->check(CLI::Range(1, 256));
    AddCommonOptions(convert, &options, true);

    CLI::App* trace = app.add_subcommand("trace", "print every call the module makes into the host");
    std::string traced;
    trace->add_option("file", traced, "input file")->required();
    bool rgba = false;
    trace->add_flag("--rgba", rgba, "ask the module for RGBA lines of 8-bit 4-plane pages");
    AddCommonOptions(trace, &options, false);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : pcxhost::ExitUsage;
    }

    if (info->parsed())
        return pcxhost::RunInfo(options, files, json);
    if (trace->parsed())
        return pcxhost::RunTrace(options, traced, rgba);
    if (!outputDir.empty())
        return pcxhost::RunConvertMany(options, files, outputDir, page, jobs > 0 ? jobs : 1);
    if (files.size() != 2) {
        std::fprintf(stderr, "pcxhost: convert takes INPUT OUTPUT.png, or -o DIR FILE...\n");
        return pcxhost::ExitUsage;
    }
    return pcxhost::RunConvertOne(options, files[0], files[1], page);
}
