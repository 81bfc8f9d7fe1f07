// Which file format an output gets: by --format, else by the name's extension, and for the netpbm
// family (.pnm, or PAM and the rest when asked outright) which member and which pixels suit the
// page's kind. Refuses a name whose extension says one format while another was asked, so no
// file ever holds bytes of a format its name denies.
#pragma once

#include "pnm_encoder.h"

#include <pcxread/pcxread.h>

#include <string>

namespace pcxhost {

enum class OutputFormat {
    Png,
    Pnm,        // the netpbm member the page's kind suggests
    Pbm,
    Pgm,
    Ppm,
    Pam,
    Tiff,       // every page in one file
    Pdf
};

// "png", "pnm", "pbm", "pgm", "ppm", "pam", "tiff" (or "tif"), "pdf"; false for any other word.
bool ParseOutputFormat(const std::string& word, OutputFormat* format);
const char* OutputFormatName(OutputFormat format);
// ".png", ".pnm", ..., ".tif", ".pdf"
std::string OutputExtension(OutputFormat format);

// The format for an output named name ("-" for standard output), given --format's word (empty:
// none). False with a reason: an extension that names no format, or one that disagrees with
// --format. Standard output and names without an extension take --format, else PNG.
// TIFF and PDF take every page of a file into one output.
bool IsDocumentFormat(OutputFormat format);

bool ChooseOutputFormat(const std::string& name, const std::string& asked, OutputFormat* format,
                        std::string* error);

// How a page of this kind is written in a netpbm format: the member, the pixels and the pcxread
// form to decode into. False with a reason when the page has no such form (PBM of a colour page).
// *dropsAlpha is set when the format keeps less than the page has (PPM or PGM of an RGBA page).
struct PnmChoice {
    PnmImage Image;
    pcxread_form Form;
    bool DropsAlpha;
};
bool ChoosePnm(OutputFormat format, const pcxread_page_info& info, PnmChoice* choice,
               std::string* error);

} // namespace pcxhost
