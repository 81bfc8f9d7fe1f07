// The output format table and the choice of netpbm member per page kind.
#include "output_format.h"

#include <cctype>

namespace pcxhost {

namespace {

struct FormatRow {
    OutputFormat Format;
    const char* Name;           // the --format word and the extension without its dot
};
// Searched from the top in both directions, by name and by format. Tiff has two rows, and "tif"
// has to stay ahead of "tiff" because OutputFormatName returns the first row that matches. Names
// are in lower case, since ParseOutputFormat compares them with a lowered word.
constexpr FormatRow Formats[] = {
    {OutputFormat::Png, "png"}, {OutputFormat::Pnm, "pnm"}, {OutputFormat::Pbm, "pbm"},
    {OutputFormat::Pgm, "pgm"}, {OutputFormat::Ppm, "ppm"}, {OutputFormat::Pam, "pam"},
    {OutputFormat::Tiff, "tif"}, {OutputFormat::Tiff, "tiff"}, {OutputFormat::Pdf, "pdf"},
};

// Extensions of image formats pcxhost does not write: with --format a name may end in anything
// but these (a file named .jpg that holds a PNG would only mislead).
struct OtherFormat {
    const char* Extension;
    const char* Name;
};
// Keys must be lower case and without a dot: the comparison is exact and the caller lowers the
// extension first. A key that is also in Formats would never be reached, because this table is
// consulted only after ParseOutputFormat has failed.
constexpr OtherFormat OtherFormats[] = {
    {"jpg", "JPEG"}, {"jpeg", "JPEG"}, {"jpe", "JPEG"}, {"jfif", "JPEG"}, {"gif", "GIF"},
    {"bmp", "BMP"}, {"dib", "BMP"}, {"webp", "WebP"}, {"tga", "TGA"}, {"ico", "ICO"},
    {"cur", "ICO"}, {"heic", "HEIF"}, {"heif", "HEIF"}, {"avif", "AVIF"}, {"jxl", "JPEG XL"},
    {"jp2", "JPEG 2000"}, {"j2k", "JPEG 2000"}, {"exr", "OpenEXR"}, {"hdr", "Radiance HDR"},
    {"psd", "Photoshop"}, {"xcf", "GIMP"}, {"svg", "SVG"}, {"eps", "EPS"}, {"ps", "PostScript"},
    {"xpm", "XPM"}, {"xbm", "XBM"}, {"dds", "DDS"}, {"pcx", "PCX"}, {"dcx", "DCX"},
    {"ami", "Ami Pro Snapshot"},
};

const char* OtherFormatOf(const std::string& extension)
{
    for (const OtherFormat& other : OtherFormats)
        if (extension == other.Extension)
            return other.Name;
    return nullptr;
}

std::string Lowered(std::string text)
{
    // The cast matters for bytes above 127, as in UTF-8 names: where char is signed they would be
    // negative, and tolower is undefined for those.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension of the last path component without its dot, or "" (".hidden" has none).
std::string ExtensionOf(const std::string& name)
{
    const size_t slash = name.find_last_of("/\\");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // The dot is sought in the whole name, so it may lie in a directory part. For "a.b/out" start
    // is 4 and dot is 1, so the test below gives "". A name ending in a dot, such as "out.", also
    // gives "", from the empty substr.
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot <= start)
        return "";
    return name.substr(dot + 1);
}

const char* KindName(pcxread_kind kind)
{
    switch (kind) {
    case PCXREAD_KIND_MONO: return "mono";
    case PCXREAD_KIND_GRAY: return "gray";
    case PCXREAD_KIND_PALETTE: return "palette";
    case PCXREAD_KIND_RGB: return "RGB";
    case PCXREAD_KIND_RGBA: return "RGBA";
    }
    return "unknown";
}

} // namespace

bool ParseOutputFormat(const std::string& word, OutputFormat* format)
{
    // Case is ignored, so "TIF" and "tiff" both give Tiff. When no row matches, *format is left as
    // it was.
    const std::string lowered = Lowered(word);
    for (const FormatRow& row : Formats) {
        if (lowered == row.Name) {
            *format = row.Format;
            return true;
        }
    }
    return false;
}

const char* OutputFormatName(OutputFormat format)
{
    for (const FormatRow& row : Formats)
        if (row.Format == format)
            return row.Name;
    return "";
}

std::string OutputExtension(OutputFormat format) { return std::string(".") + OutputFormatName(format); }

bool IsDocumentFormat(OutputFormat format)
{
    return format == OutputFormat::Tiff || format == OutputFormat::Pdf;
}

// Settles the asked word first, then the extension, and accepts only when the two do not conflict.
// *format is written only on success.
bool ChooseOutputFormat(const std::string& name, const std::string& asked, OutputFormat* format,
                        std::string* error)
{
    OutputFormat wanted = OutputFormat::Png;
    if (!asked.empty() && !ParseOutputFormat(asked, &wanted)) {
        *error = "unknown format '" + asked + "'; expected png, pnm, pbm, pgm, ppm, pam, tiff or pdf";
        return false;
    }
    const std::string extension = name == "-" ? "" : ExtensionOf(name);
    if (extension.empty()) {
        *format = wanted;
        return true;
    }
    // Has no value until ParseOutputFormat succeeds; every path through the failure block below
    // returns before it could be read.
    OutputFormat named;
    if (!ParseOutputFormat(extension, &named)) {
        // With --format png, "out.img" is accepted as PNG, while "out.jpg" is refused as naming a
        // JPEG file. Without --format both are refused as unknown.
        const char* other = OtherFormatOf(Lowered(extension));
        if (!asked.empty() && other == nullptr) {       // out.img, scan.page1: the format says
            *format = wanted;
            return true;
        }
        *error = other != nullptr && !asked.empty()
                     ? "." + extension + " names a " + other + " file, not " + Lowered(asked)
                     : "unknown output format '." + extension +
                           "'; name it .png, .pnm, .pbm, .pgm, .ppm, .pam, .tif, .tiff or .pdf, or give --format";
        return false;
    }
    // Formats are compared, not spellings: --format tiff agrees with ".tif", but --format pnm with
    // "out.ppm" is refused, since Pnm and Ppm are distinct values.
    if (!asked.empty() && named != wanted) {
        *error = "--format " + Lowered(asked) + " disagrees with the name's ." + extension;
        return false;
    }
    *format = named;
    return true;
}

bool ChoosePnm(OutputFormat format, const pcxread_page_info& info, PnmChoice* choice,
               std::string* error)
{
    *choice = PnmChoice{};
    // Set here for the PAM case, which fills in only Format and Samples; the other cases assign
    // the whole Image again.
    choice->Image.Width = info.width;
    choice->Image.Height = info.height;
    const pcxread_kind kind = info.kind;
    // Pnm is replaced by a concrete member, so the switch below never sees it. Palette and RGB
    // pages both become PPM. Only mono pages become PBM, so the PBM refusal is met only when Pbm
    // itself was passed in.
    if (format == OutputFormat::Pnm) {
        switch (kind) {
        case PCXREAD_KIND_MONO: format = OutputFormat::Pbm; break;
        case PCXREAD_KIND_GRAY: format = OutputFormat::Pgm; break;
        case PCXREAD_KIND_RGBA: format = OutputFormat::Pam; break;
        default: format = OutputFormat::Ppm; break;
        }
    }
    switch (format) {
    case OutputFormat::Pbm:
        if (kind != PCXREAD_KIND_MONO) {
            *error = std::string("a ") + KindName(kind) +
                     " page has no PBM form (1 bit); write .pgm, .ppm, .pam or .pnm";
            return false;
        }
        choice->Image = {info.width, info.height, PnmFormat::Pbm, PnmSamples::Bits};
        choice->Form = PCXREAD_FORM_NATIVE;
        return true;
    case OutputFormat::Pgm:
        // Any kind is accepted, so a colour page is decoded to gray. DropsAlpha reports only lost
        // alpha, not lost colour.
        choice->Image = {info.width, info.height, PnmFormat::Pgm, PnmSamples::Gray};
        choice->Form = PCXREAD_FORM_GRAY8;
        choice->DropsAlpha = kind == PCXREAD_KIND_RGBA;
        return true;
    case OutputFormat::Ppm:
        choice->Image = {info.width, info.height, PnmFormat::Ppm, PnmSamples::Rgb};
        choice->Form = PCXREAD_FORM_RGB8;
        choice->DropsAlpha = kind == PCXREAD_KIND_RGBA;
        return true;
    case OutputFormat::Pam:
        // The samples and the decode form are chosen as a pair and must describe the same pixels.
        // RGBA keeps its alpha here, so DropsAlpha stays false from the reset above.
        choice->Image.Format = PnmFormat::Pam;
        switch (kind) {
        case PCXREAD_KIND_MONO:
            choice->Image.Samples = PnmSamples::Bits;
            choice->Form = PCXREAD_FORM_NATIVE;
            break;
        case PCXREAD_KIND_GRAY:
            choice->Image.Samples = PnmSamples::Gray;
            choice->Form = PCXREAD_FORM_GRAY8;
            break;
        case PCXREAD_KIND_RGBA:
            choice->Image.Samples = PnmSamples::Rgba;
            choice->Form = PCXREAD_FORM_RGBA8;
            break;
        default:
            choice->Image.Samples = PnmSamples::Rgb;
            choice->Form = PCXREAD_FORM_RGB8;
            break;
        }
        return true;
    // Png, Tiff and Pdf end here; callers must send only netpbm formats to get a usable choice.
    default:
        *error = "not a netpbm format";
        return false;
    }
}

} // namespace pcxhost
