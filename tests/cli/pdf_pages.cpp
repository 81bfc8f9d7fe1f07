// PdfPageCount for the command's tests, apart from them: qpdf's headers are compiled as C++17
// by clang (see qpdf_sources in cli/CMakeLists.txt), the tests' designated initializers need 20.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <string>

int PdfPageCount(const std::string& path)
{
    QPDF pdf;
    pdf.processFile(path.c_str());
    return int(QPDFPageDocumentHelper(pdf).getAllPages().size());
}
