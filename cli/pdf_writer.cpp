// The PDF document (the page encoder is pdf_page_encoder.cpp's). qpdf builds the objects and
// writes the file; each image stream has a data provider that asks the caller's source for the
// encoded bytes only when qpdf writes that stream, so the file is written page after page
// without holding earlier ones. qpdf reports failure by exception: they are caught here and
// become a reason.
#include "pdf_writer.h"

// qpdf 11 asks a program to say it has left the old PointerHolder behind.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <cmath>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace pcxhost {

namespace {

constexpr double MinUnits = 3;
constexpr double MaxUnits = 14400;

} // namespace

PdfPageBox PdfPageBoxOf(const ArchivePage& page)
{
    PdfPageBox box = {page.Width * 72 / page.Dpi.X, page.Height * 72 / page.Dpi.Y, 1};
    const double larger = std::max(box.Width, box.Height);
    if (larger > MaxUnits) {
        box.UserUnit = std::ceil(larger / MaxUnits * 100) / 100;
        box.Width /= box.UserUnit;
        box.Height /= box.UserUnit;
    }
    const double smaller = std::min(box.Width, box.Height);
    if (smaller < MinUnits) {
        const double scale = MinUnits / smaller;
        box.Width = std::min(MaxUnits, std::max(MinUnits, box.Width * scale));
        box.Height = std::min(MaxUnits, std::max(MinUnits, box.Height * scale));
    }
    return box;
}

namespace {

// A source's failure, carried through qpdf's writer to WritePdf.
struct SourceFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Gives qpdf each stream when it writes it, from the caller's source.
class StreamProvider : public QPDFObjectHandle::StreamDataProvider {
public:
    StreamProvider(PdfStreamSource source, void* context, uint32_t index, PdfPart part)
        : Source(source), Context(context), Index(index), Part(part)
    {
    }
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override
    {
        PdfEncodedStream stream;
        std::string error;
        if (!Source(Context, Index, Part, &stream, &error))
            throw SourceFailure(error);
        pipeline->write(stream.Data.data(), stream.Data.size());
        pipeline->finish();
    }

private:
    PdfStreamSource Source;
    void* Context;
    uint32_t Index;
    PdfPart Part;
};

// Page sizes are written to four decimals, rounded down: a renderer at the page's resolution
// then makes exactly its pixels, where rounding up would add a column of them.
double Down(double value) { return std::floor(value * 10000 + 1e-6) / 10000; }
std::string Number(double value) { return QUtil::double_to_string(Down(value), 4, true); }

QPDFObjectHandle Name(const char* name) { return QPDFObjectHandle::newName(name); }
QPDFObjectHandle Integer(long long value) { return QPDFObjectHandle::newInteger(value); }

// /DecodeParms of a Flate image: PNG predictors, a filter byte before each row.
QPDFObjectHandle PngPredictor(int colors, int bits, uint32_t width)
{
    QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
    parms.replaceKey("/Predictor", Integer(15));
    parms.replaceKey("/Colors", Integer(colors));
    parms.replaceKey("/BitsPerComponent", Integer(bits));
    parms.replaceKey("/Columns", Integer(width));
    return parms;
}

QPDFObjectHandle ImageStream(QPDF* pdf, const ArchivePage& page, PdfPart part,
                             PdfStreamSource source, void* context, uint32_t index)
{
    QPDFObjectHandle image = pdf->newStream();
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", Name("/XObject"));
    dict.replaceKey("/Subtype", Name("/Image"));
    dict.replaceKey("/Width", Integer(page.Width));
    dict.replaceKey("/Height", Integer(page.Height));
    QPDFObjectHandle filter = Name("/FlateDecode");
    QPDFObjectHandle parms;
    int bits = 8;
    if (part == PdfPart::Mask) {
        dict.replaceKey("/ColorSpace", Name("/DeviceGray"));
        parms = PngPredictor(1, 8, page.Width);
    } else if (page.Kind == PCXREAD_KIND_MONO) {
        // G4 with 0 bits black, as the TIFF writer's encoder makes it.
        bits = 1;
        dict.replaceKey("/ColorSpace", Name("/DeviceGray"));
        filter = Name("/CCITTFaxDecode");
        parms = QPDFObjectHandle::newDictionary();
        parms.replaceKey("/K", Integer(-1));
        parms.replaceKey("/Columns", Integer(page.Width));
        parms.replaceKey("/Rows", Integer(page.Height));
        parms.replaceKey("/BlackIs1", QPDFObjectHandle::newBool(false));
    } else if (page.Kind == PCXREAD_KIND_GRAY) {
        bits = int(page.Bits);
        dict.replaceKey("/ColorSpace", Name("/DeviceGray"));
        parms = PngPredictor(1, bits, page.Width);
    } else if (page.Kind == PCXREAD_KIND_PALETTE) {
        bits = int(page.Bits);
        // Every index the depth holds has an entry; those past the palette are black.
        const size_t entries = size_t(1) << bits;
        std::string lookup(entries * 3, '\0');
        for (size_t i = 0; i < entries && i < page.PaletteEntries; ++i) {
            lookup[3 * i] = char(page.Palette[i].red);
            lookup[3 * i + 1] = char(page.Palette[i].green);
            lookup[3 * i + 2] = char(page.Palette[i].blue);
        }
        QPDFObjectHandle indexed = QPDFObjectHandle::newArray();
        indexed.appendItem(Name("/Indexed"));
        indexed.appendItem(Name("/DeviceRGB"));
        indexed.appendItem(Integer(static_cast<long long>(entries) - 1));
        indexed.appendItem(QPDFObjectHandle::newString(lookup));
        dict.replaceKey("/ColorSpace", indexed);
        parms = PngPredictor(1, bits, page.Width);
    } else {
        dict.replaceKey("/ColorSpace", Name("/DeviceRGB"));
        parms = PngPredictor(3, 8, page.Width);
    }
    dict.replaceKey("/BitsPerComponent", Integer(bits));
    image.replaceStreamData(std::make_shared<StreamProvider>(source, context, index, part), filter,
                            parms);
    return image;
}

// "D:YYYYMMDDHHmmSSZ" of seconds since 1970 UTC.
std::string PdfDate(int64_t seconds)
{
    const std::time_t time = std::time_t(seconds);
    std::tm utc = {};
#if defined(_WIN32)
    gmtime_s(&utc, &time);
#else
    gmtime_r(&time, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc);
    return text;
}

} // namespace

bool WritePdf(std::FILE* out, const std::vector<ArchivePage>& pages, PdfStreamSource source,
              void* context, const PdfSettings& settings, std::string* error)
{
    try {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper document(pdf);
        bool userUnits = false;
        for (uint32_t index = 0; index < pages.size(); ++index) {
            const ArchivePage& page = pages[index];
            const PdfPageBox box = PdfPageBoxOf(page);
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            QPDFObjectHandle image = ImageStream(&pdf, page, PdfPart::Image, source, context, index);
            if (page.Kind == PCXREAD_KIND_RGBA)
                image.getDict().replaceKey(
                    "/SMask", ImageStream(&pdf, page, PdfPart::Mask, source, context, index));
            xobjects.replaceKey("/Im0", image);
            QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            const std::string drawing = "q " + Number(box.Width) + " 0 0 " + Number(box.Height) +
                                        " 0 0 cm /Im0 Do Q\n";
            QPDFObjectHandle pageObject = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            pageObject.replaceKey("/Type", Name("/Page"));
            pageObject.replaceKey("/MediaBox",
                                  QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                      0, 0, Down(box.Width), Down(box.Height))));
            if (box.UserUnit != 1) {
                pageObject.replaceKey("/UserUnit", QPDFObjectHandle::newReal(box.UserUnit, 2));
                userUnits = true;
            }
            pageObject.replaceKey("/Resources", resources);
            pageObject.replaceKey("/Contents", pdf.newStream(drawing));
            document.addPage(QPDFPageObjectHelper(pageObject), false);
        }
        QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        info.replaceKey("/Producer", QPDFObjectHandle::newString(settings.Producer));
        if (settings.Dated)
            info.replaceKey("/CreationDate", QPDFObjectHandle::newString(PdfDate(settings.CreationTime)));
        pdf.getTrailer().replaceKey("/Info", info);

        QPDFWriter writer(pdf);
        writer.setOutputFile("output", out, false);
        // The streams are written as encoded: qpdf neither decodes nor compresses them again.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setDeterministicID(true);
        writer.setMinimumPDFVersion(userUnits ? "1.6" : "1.4");
        writer.write();
    } catch (const std::exception& failure) {
        *error = failure.what();
        return false;
    }
    return true;
}

} // namespace pcxhost
