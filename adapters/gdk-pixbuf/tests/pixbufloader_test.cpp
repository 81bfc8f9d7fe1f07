// The loader as GTK programs use it: through gdk-pixbuf's own API and programs, with the private
// loader cache and MIME database of the build tree. Pixels are compared with what pcxhost writes
// for the same file; a missing loader fails every test rather than skipping it.
#include "fixtures.h"
#include "pcxread/pcxread.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// ---- Pixels ---------------------------------------------------------------------------------

// A picture as width, height and RGBA bytes, alpha 255 where the pixbuf has none.
struct Picture {
    int Width = 0, Height = 0;
    Bytes Rgba;
    bool operator==(const Picture&) const = default;
};

Picture RegionOf(GdkPixbuf* pixbuf, int width, int height)
{
    Picture picture{width, height, Bytes(size_t(width) * size_t(height) * 4)};
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guint8* p = pixels + size_t(y) * size_t(stride) + size_t(x) * size_t(channels);
            uint8_t* q = &picture.Rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            q[3] = channels == 4 ? p[3] : 255;
        }
    return picture;
}

Picture PictureOf(GdkPixbuf* pixbuf)
{
    return RegionOf(pixbuf, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
}

// Where two pictures first differ, for a message.
std::string FirstDifference(const Picture& a, const Picture& b)
{
    if (a.Width != b.Width || a.Height != b.Height)
        return std::to_string(a.Width) + " x " + std::to_string(a.Height) + " against " +
               std::to_string(b.Width) + " x " + std::to_string(b.Height);
    for (size_t i = 0; i < a.Rgba.size(); ++i)
        if (a.Rgba[i] != b.Rgba[i])
            return "pixel (" + std::to_string(i / 4 % size_t(a.Width)) + ", " +
                   std::to_string(i / 4 / size_t(a.Width)) + ")";
    return "nothing";
}

#define EXPECT_SAME_PICTURE(actual, expected)                                                      \
    do {                                                                                           \
        const Picture actual_ = (actual), expected_ = (expected);                                 \
        EXPECT_TRUE(actual_ == expected_) << "differs at " << FirstDifference(actual_, expected_); \
    } while (0)

// ---- Loading through gdk-pixbuf -------------------------------------------------------------

struct Loaded {
    Picture Pixels;
    bool Ok = false;
    std::string Error;
    int UpdatesBeforeClose = 0;
    bool UpdatesMatched = true;     // every update covered the next rows, already final
};

// What a viewer sees while the data arrives: each "area-updated" must hand over the rows that
// follow the last ones, already as they will stay (checked against expected when given).
struct UpdateWatch {
    const Picture* Expected;
    int NextRow = 0;
    int Updates = 0;
    bool Matched = true;
};

void OnAreaUpdated(GdkPixbufLoader* loader, int x, int y, int width, int height, gpointer user)
{
    UpdateWatch* watch = static_cast<UpdateWatch*>(user);
    ++watch->Updates;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (x != 0 || y != watch->NextRow || width != gdk_pixbuf_get_width(pixbuf) || height <= 0)
        watch->Matched = false;
    if (watch->Expected != nullptr && watch->Matched) {
        const Picture shown = RegionOf(pixbuf, width, y + height);
        const Bytes& want = watch->Expected->Rgba;
        if (shown.Width != watch->Expected->Width ||
            !std::equal(shown.Rgba.begin(), shown.Rgba.end(), want.begin()))
            watch->Matched = false;
    }
    watch->NextRow = y + height;
}

// Feeds bytes to a GdkPixbufLoader in pieces of piece bytes. With a type name the loader is
// ours from the first byte, so each piece reaches the module as it is; without one gdk-pixbuf
// picks the loader by content, as a program that opens a stream does.
Loaded FeedLoader(const Bytes& bytes, size_t piece, const char* type, const Picture* expected)
{
    Loaded loaded;
    GError* error = nullptr;
    GdkPixbufLoader* loader =
        type != nullptr ? gdk_pixbuf_loader_new_with_type(type, &error) : gdk_pixbuf_loader_new();
    if (loader == nullptr) {
        loaded.Error = error != nullptr ? error->message : "no loader";
        g_clear_error(&error);
        return loaded;
    }
    UpdateWatch watch{expected};
    g_signal_connect(loader, "area-updated", G_CALLBACK(OnAreaUpdated), &watch);
    bool written = true;
    for (size_t at = 0; at < bytes.size() && written; at += piece)
        written = gdk_pixbuf_loader_write(loader, bytes.data() + at,
                                          std::min(piece, bytes.size() - at), &error);
    loaded.UpdatesBeforeClose = watch.Updates;
    if (written) {
        written = gdk_pixbuf_loader_close(loader, &error);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    loaded.Ok = written;
    if (!written)
        loaded.Error = error != nullptr ? error->message : "";
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (written && pixbuf != nullptr)
        loaded.Pixels = PictureOf(pixbuf);
    loaded.UpdatesMatched = watch.Matched && (!written || watch.NextRow == loaded.Pixels.Height);
    g_clear_error(&error);
    g_object_unref(loader);
    return loaded;
}

// gdk_pixbuf_new_from_file, with the error's text when it fails.
GdkPixbuf* FromFile(const fs::path& path, std::string* message)
{
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (error != nullptr) {
        *message = error->message;
        EXPECT_EQ(pixbuf, nullptr) << "a pixbuf and an error at once";
        EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR) << error->message;
        EXPECT_STRNE(error->message, "");
        g_error_free(error);
    } else {
        EXPECT_NE(pixbuf, nullptr) << "neither a pixbuf nor an error";
    }
    return pixbuf;
}

std::string Option(GdkPixbuf* pixbuf, const char* key)
{
    const char* value = gdk_pixbuf_get_option(pixbuf, key);
    return value != nullptr ? value : "(none)";
}

// The frames of an animation, one per page, stepping the iterator one frame time at a time.
std::vector<GdkPixbuf*> FramesOf(GdkPixbufAnimation* animation, size_t count)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal time = {0, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
    std::vector<GdkPixbuf*> frames;
    for (size_t i = 0; i < count; ++i) {
        frames.push_back(GDK_PIXBUF(g_object_ref(gdk_pixbuf_animation_iter_get_pixbuf(iter))));
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        g_time_val_add(&time, glong(std::max(delay, 1)) * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &time);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(iter);
    return frames;
}

// ---- Programs -------------------------------------------------------------------------------

struct Ran {
    bool Started = false;
    int Status = -1;
    std::string Err;
};

// Runs argv without a shell. Children get extra settings (NAME=VALUE|..., PIXBUF_CHILD_ENV) on top
// of this process's environment: a sanitizer build preloads its runtime into system programs.
Ran RunProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    gchar** envp = g_get_environ();
    std::string extra = Env("PIXBUF_CHILD_ENV");
    for (size_t start = 0; start < extra.size();) {
        size_t end = extra.find('|', start);
        if (end == std::string::npos)
            end = extra.size();
        const std::string entry = extra.substr(start, end - start);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            envp = g_environ_setenv(envp, entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, TRUE);
        start = end + 1;
    }
    Ran ran;
    gchar* err = nullptr;
    gint wait = 0;
    GError* error = nullptr;
    ran.Started = g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                               nullptr, nullptr, &err, &wait, &error);
    if (ran.Started) {
        ran.Status = g_spawn_check_wait_status(wait, nullptr) ? 0 : 1;
        ran.Err = err != nullptr ? err : "";
    } else {
        ran.Err = error->message;
        g_error_free(error);
    }
    g_free(err);
    g_strfreev(envp);
    return ran;
}

// A scratch directory per test, removed after it.
class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps runs side by side (two builds, two checkouts) apart.
        dir = fs::temp_directory_path() /
              (std::string("pcxfilter-pixbuf-") + info->test_suite_name() + "-" + info->name() + "-" +
               std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

bool IsPicture(const fs::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".pcx" || ext == ".dcx" || ext == ".ami";
}

// The pictures of a directory, sorted: PIXBUF_FILES_DIR (conformance runs), else the samples.
std::vector<fs::path> PictureFiles(const std::string& dirName)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dirName))
        if (entry.is_regular_file() && IsPicture(entry.path()))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string FilesDir()
{
    const std::string dir = Env("PIXBUF_FILES_DIR");
    return dir.empty() ? Env("PCXFILTER_SAMPLES") : dir;
}

// pcxhost's PNG files for a picture: one, or one per DCX page; none when pcxhost refuses it.
std::vector<fs::path> PcxhostPages(const fs::path& file, const fs::path& outDir, Ran* ran)
{
    const fs::path out = outDir / (file.stem().string() + ".png");
    *ran = RunProgram({Env("PCXHOST"), "convert", file.string(), out.string()});
    std::vector<fs::path> pages;
    if (fs::exists(out))
        pages.push_back(out);
    for (int page = 1; fs::exists(outDir / (file.stem().string() + "-" + std::to_string(page) + ".png")); ++page)
        pages.push_back(outDir / (file.stem().string() + "-" + std::to_string(page) + ".png"));
    return pages;
}

Picture LoadPng(const fs::path& path)
{
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (pixbuf == nullptr) {
        ADD_FAILURE() << path << ": " << (error ? error->message : "?");
        g_clear_error(&error);
        return {};
    }
    Picture picture = PictureOf(pixbuf);
    g_object_unref(pixbuf);
    return picture;
}

constexpr size_t Pieces[] = {1, 7, 4096};

// Every way in must fail with an error and no picture.
void ExpectRefused(const fs::path& path)
{
    std::string message;
    GdkPixbuf* pixbuf = FromFile(path, &message);
    EXPECT_EQ(pixbuf, nullptr) << "gdk_pixbuf_new_from_file succeeded";
    g_clear_object(&pixbuf);
    const Bytes bytes = ReadFileBytes(path);
    for (size_t piece : Pieces) {
        const Loaded loaded = FeedLoader(bytes, piece, "pcx", nullptr);
        EXPECT_FALSE(loaded.Ok) << "pieces of " << piece;
    }
    GError* error = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path.c_str(), &error);
    EXPECT_EQ(animation, nullptr) << "gdk_pixbuf_animation_new_from_file succeeded";
    EXPECT_NE(error, nullptr);
    g_clear_object(&animation);
    g_clear_error(&error);
}

// ---- Registration ---------------------------------------------------------------------------

GdkPixbufFormat* OurFormat()
{
    GSList* formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat* ours = nullptr;
    for (GSList* f = formats; f != nullptr; f = f->next) {
        gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
        if (g_strcmp0(name, "pcx") == 0)
            ours = static_cast<GdkPixbufFormat*>(f->data);
        g_free(name);
    }
    g_slist_free(formats);
    return ours;
}

// Every other test depends on this one's conditions; each checks them again, so that no test
// passes by finding nothing to load.
void RequireLoader()
{
    ASSERT_NE(Env("GDK_PIXBUF_MODULE_FILE"), "") << "run through ctest: no private loader cache";
    ASSERT_NE(OurFormat(), nullptr) << "the loader is not in " << Env("GDK_PIXBUF_MODULE_FILE");
}

TEST(Registration, TheLoaderAndItsTypesAreKnown)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    gchar** types = gdk_pixbuf_format_get_mime_types(OurFormat());
    std::vector<std::string> mime(types, types + g_strv_length(types));
    g_strfreev(types);
    for (const char* type : {"image/vnd.zbrush.pcx", "image/x-pcx", "image/vnd.zbrush.dcx", "image/x-dcx",
                             "image/x-amipro-snapshot"})
        EXPECT_NE(std::find(mime.begin(), mime.end(), type), mime.end()) << type;
    // File managers ask the thumbnailer for exactly the types the loader reads.
    GKeyFile* entry = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(entry, Env("PIXBUF_THUMBNAILER_FILE").c_str(), G_KEY_FILE_NONE, nullptr));
    gsize count = 0;
    gchar** listed = g_key_file_get_string_list(entry, "Thumbnailer Entry", "MimeType", &count, nullptr);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(std::vector<std::string>(listed, listed + count), mime);
    g_strfreev(listed);
    g_key_file_unref(entry);
    EXPECT_FALSE(gdk_pixbuf_format_is_writable(OurFormat()));
}

// gdk-pixbuf on Linux picks a loader by the type the MIME database guesses; these are the
// guesses from content alone (no file name), which the MIME file of the loader makes possible.
TEST(Registration, ContentDecidesTheType)
{
    struct TypeCase { const char* name; Bytes head; const char* type; };
    const TypeCase cases[] = {
        {"DCX", DcxFile({PcxFile(PcxFields{}, {Bytes(4, 1), Bytes(4, 2)})}), "image/vnd.zbrush.dcx"},
        {"Ami Pro Snapshot, 8 bits", AmiFile(AmiFields{}, {Bytes(4, 1), Bytes(4, 2)}), "image/x-amipro-snapshot"},
        {"Ami Pro Snapshot, 1 bit in 4 planes",
         AmiFile(AmiFields{.Width = 8, .BitsPerPlane = 1, .NPlanes = 4}, {Bytes(4, 1), Bytes(4, 2)}),
         "image/x-amipro-snapshot"},
        {"PCX 5", PcxFile(PcxFields{}, {Bytes(4, 1), Bytes(4, 2)}), "image/vnd.zbrush.pcx"},
        {"PCX 4", PcxFile(PcxFields{.Version = 4}, {Bytes(4, 1), Bytes(4, 2)}), "image/vnd.zbrush.pcx"},
        {"PCX 4, plain lines", PcxFile(PcxFields{.Version = 4, .Encoding = 0}, {Bytes(4, 1), Bytes(4, 2)}),
         "image/vnd.zbrush.pcx"},
        {"text that starts with SS", Bytes{'S', 'S', 'o', 'm', 'e', ' ', 't', 'e', 'x', 't', '\n'}, "text/plain"},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        gchar* type = g_content_type_guess(nullptr, c.head.data(), c.head.size(), nullptr);
        gchar* mime = g_content_type_get_mime_type(type);
        EXPECT_STREQ(mime, c.type);
        g_free(mime);
        g_free(type);
    }
    // By name alone, and the DCX type's older name.
    for (const auto& [name, type] : {std::pair{"picture.pcc", "image/vnd.zbrush.pcx"},
                                     std::pair{"scan.dcx", "image/vnd.zbrush.dcx"}}) {
        SCOPED_TRACE(name);
        gchar* guessed = g_content_type_guess(name, nullptr, 0, nullptr);
        gchar* mime = g_content_type_get_mime_type(guessed);
        EXPECT_STREQ(mime, type);
        g_free(mime);
        g_free(guessed);
    }
    gchar* alias = g_content_type_from_mime_type("image/x-dcx");
    gchar* canonical = g_content_type_get_mime_type(alias);
    EXPECT_STREQ(canonical, "image/vnd.zbrush.dcx");
    g_free(canonical);
    g_free(alias);
}

// ---- Pictures -------------------------------------------------------------------------------

class Files : public Scratch {};

// Every file as pcxhost converts it, through every way gdk-pixbuf loads: whole, in pieces,
// picked by content, as an animation of its pages. A file pcxhost refuses fails every way.
TEST_F(Files, MatchPcxhost)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    const std::vector<fs::path> files = PictureFiles(FilesDir());
    ASSERT_FALSE(files.empty()) << "no pictures in " << FilesDir();
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        Ran ran;
        const std::vector<fs::path> pngs = PcxhostPages(file, dir, &ran);
        ASSERT_TRUE(ran.Started) << ran.Err;
        if (ran.Status != 0) {
            EXPECT_TRUE(pngs.empty());
            ExpectRefused(file);
            continue;
        }
        ASSERT_FALSE(pngs.empty());
        std::vector<Picture> pages;
        for (const fs::path& png : pngs)
            pages.push_back(LoadPng(png));

        std::string message;
        GdkPixbuf* pixbuf = FromFile(file, &message);
        ASSERT_NE(pixbuf, nullptr) << message;
        EXPECT_SAME_PICTURE(PictureOf(pixbuf), pages[0]);
        EXPECT_EQ(Option(pixbuf, "original-width"), std::to_string(pages[0].Width));
        EXPECT_EQ(Option(pixbuf, "original-height"), std::to_string(pages[0].Height));
        EXPECT_EQ(Option(pixbuf, "page-count"), std::to_string(pages.size()));
        std::string sizes;
        for (const Picture& page : pages)
            sizes += (sizes.empty() ? "" : " ") + std::to_string(page.Width) + "x" + std::to_string(page.Height);
        EXPECT_EQ(Option(pixbuf, "page-sizes"), sizes);
        g_object_unref(pixbuf);

        const Bytes bytes = ReadFileBytes(file);
        for (size_t piece : Pieces) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            const Loaded loaded = FeedLoader(bytes, piece, "pcx", &pages[0]);
            ASSERT_TRUE(loaded.Ok) << loaded.Error;
            EXPECT_SAME_PICTURE(loaded.Pixels, pages[0]);
            EXPECT_TRUE(loaded.UpdatesMatched) << "rows handed over out of order or not final";
        }
        const Loaded sniffed = FeedLoader(bytes, 4096, nullptr, nullptr);
        ASSERT_TRUE(sniffed.Ok) << "picked by content: " << sniffed.Error;
        EXPECT_SAME_PICTURE(sniffed.Pixels, pages[0]);

        GError* error = nullptr;
        GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(file.c_str(), &error);
        ASSERT_NE(animation, nullptr) << error->message;
        EXPECT_EQ(bool(gdk_pixbuf_animation_is_static_image(animation)), pages.size() == 1);
        const std::vector<GdkPixbuf*> frames = FramesOf(animation, pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            EXPECT_SAME_PICTURE(RegionOf(frames[i], pages[i].Width, pages[i].Height), pages[i]);
            g_object_unref(frames[i]);
        }
        g_object_unref(animation);
    }
}

// 8 bits in 4 planes is red, green, blue and alpha: an RGBA pixbuf, whole and in pieces.
TEST_F(Files, AlphaPagesGiveRgbaPixbufs)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    const std::vector<std::vector<uint32_t>> rows = {{0x00332211u, 0x80FF0000u, 0xFF00FF00u},
                                                     {0x400000FFu, 0x01020304u, 0xFEFEFEFEu}};
    const fs::path path = dir / "alpha.pcx";
    ASSERT_TRUE(WriteFile(path.string(), PcxFromPixels(PcxFields{.Xmax = 2, .NPlanes = 4}, rows)));
    const Picture expected{3, 2, {0x11, 0x22, 0x33, 0x00, 0x00, 0x00, 0xFF, 0x80, 0x00, 0xFF, 0x00, 0xFF,
                                  0xFF, 0x00, 0x00, 0x40, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFE, 0xFE, 0xFE}};
    std::string message;
    GdkPixbuf* pixbuf = FromFile(path, &message);
    ASSERT_NE(pixbuf, nullptr) << message;
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    EXPECT_SAME_PICTURE(PictureOf(pixbuf), expected);
    g_object_unref(pixbuf);
    const Loaded loaded = FeedLoader(ReadFileBytes(path), 1, "pcx", &expected);
    ASSERT_TRUE(loaded.Ok) << loaded.Error;
    EXPECT_SAME_PICTURE(loaded.Pixels, expected);
}

// Pages of different sizes share the animation's size: each at the top left of the largest,
// the rest transparent.
TEST_F(Files, AnimationFramesOfUnequalPages)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    const Bytes small = PcxFromPixels(PcxFields{.Xmax = 1, .Ymax = 0}, {{3, 4}}, DistinctPalette256());
    const Bytes large = PcxFromPixels(PcxFields{.Xmax = 2, .Ymax = 1}, {{5, 6, 7}, {8, 9, 10}},
                                      DistinctPalette256());
    const fs::path path = dir / "unequal.dcx";
    ASSERT_TRUE(WriteFile(path.string(), DcxFile({small, large})));
    GError* error = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path.c_str(), &error);
    ASSERT_NE(animation, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_animation_get_width(animation), 3);
    EXPECT_EQ(gdk_pixbuf_animation_get_height(animation), 2);
    const std::vector<GdkPixbuf*> frames = FramesOf(animation, 2);
    // Entry i of the palette is (i, 255 - i, i ^ 0x5A).
    const Bytes first = {3, 252, 3 ^ 0x5A, 255, 4, 251, 4 ^ 0x5A, 255, 0, 0, 0, 0,
                         0, 0, 0, 0,       0, 0, 0, 0,          0, 0, 0, 0};
    EXPECT_EQ(PictureOf(frames[0]).Rgba, first);
    EXPECT_EQ(PictureOf(frames[1]).Rgba[4 * 5 + 0], 10);
    EXPECT_EQ(PictureOf(frames[1]).Rgba[4 * 5 + 3], 255);
    for (GdkPixbuf* frame : frames)
        g_object_unref(frame);
    g_object_unref(animation);
}

// A DCX that names one compressed page many times: the first page loads, the animation of all
// of them is refused before any is decoded.
TEST_F(Files, AnimationsHaveAPixelBudget)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    const Bytes page = PcxFromPixels(PcxFields{.Xmax = 1999, .Ymax = 1999},
                                     std::vector<std::vector<uint32_t>>(2000, std::vector<uint32_t>(2000, 7)),
                                     DistinctPalette256());
    Bytes dcx;
    AppendDword(dcx, DcxLeadingNumber);
    const uint32_t copies = 100;        // 400 million pixels named, in a few hundred KiB
    for (uint32_t i = 0; i < copies; ++i)
        AppendDword(dcx, 4 * (copies + 2));
    AppendDword(dcx, 0);
    dcx.insert(dcx.end(), page.begin(), page.end());
    const fs::path path = dir / "many.dcx";
    ASSERT_TRUE(WriteFile(path.string(), dcx));
    std::string message;
    GdkPixbuf* first = FromFile(path, &message);
    ASSERT_NE(first, nullptr) << message;
    EXPECT_EQ(Option(first, "page-count"), std::to_string(copies));
    g_object_unref(first);
    GError* error = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path.c_str(), &error);
    EXPECT_EQ(animation, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY)) << error->message;
    g_clear_error(&error);
    g_clear_object(&animation);
}

TEST_F(Files, ThumbnailerMakesThumbnailsOfEverySample)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    const std::vector<fs::path> files = PictureFiles(Env("PCXFILTER_SAMPLES"));
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const fs::path thumbnail = dir / (file.stem().string() + ".png");
        const Ran ran = RunProgram({Env("PIXBUF_THUMBNAILER"), "-s", "48", file.string(), thumbnail.string()});
        ASSERT_TRUE(ran.Started) << ran.Err;
        EXPECT_EQ(ran.Status, 0) << ran.Err;
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(thumbnail.c_str(), &error);
        ASSERT_NE(pixbuf, nullptr) << error->message;
        EXPECT_EQ(std::max(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)), 48);
        // The thumbnail keeps the first page's proportions.
        GdkPixbuf* original = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
        ASSERT_NE(original, nullptr);
        const double ratio = double(gdk_pixbuf_get_width(original)) / gdk_pixbuf_get_height(original);
        EXPECT_NEAR(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf) * ratio, 1.0);
        g_object_unref(original);
        g_object_unref(pixbuf);
    }
}

// ---- Loading in pieces ----------------------------------------------------------------------

fs::path Sample(const char* name)
{
    return fs::path(Env("PCXFILTER_SAMPLES")) / name;
}

TEST(Loading, RowsArriveWhileTheDataDoes)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    // A 24-bit picture shows rows before its end; an 8-bit one waits for its palette, which
    // follows its lines, and then shows all at once.
    const Loaded rgb = FeedLoader(ReadFileBytes(Sample("rgb-field.pcx")), 7, "pcx", nullptr);
    ASSERT_TRUE(rgb.Ok) << rgb.Error;
    EXPECT_GT(rgb.UpdatesBeforeClose, 2);
    EXPECT_TRUE(rgb.UpdatesMatched);
    const Loaded trailing = FeedLoader(ReadFileBytes(Sample("sunset-256.pcx")), 7, "pcx", nullptr);
    ASSERT_TRUE(trailing.Ok) << trailing.Error;
    EXPECT_EQ(trailing.UpdatesBeforeClose, 0);
    EXPECT_TRUE(trailing.UpdatesMatched);
}

// The buffered prefix is decoded again only when it has grown by half, so a file fed a byte at
// a time costs a bounded number of decodes: as many updates at most, whatever the piece size.
TEST(Loading, PrefixDecodesStayFewWithOneBytePieces)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    std::vector<std::vector<uint32_t>> rows(400, std::vector<uint32_t>(300));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            rows[y][x] = uint32_t((x * 7 + y * 13) & 0xFF) | uint32_t((x ^ y) & 0xFF) << 8 | uint32_t(y & 0xFF) << 16;
    const Bytes file = PcxFromPixels(PcxFields{.Xmax = 299, .Ymax = 399, .NPlanes = 3}, rows);
    const Loaded loaded = FeedLoader(file, 1, "pcx", nullptr);
    ASSERT_TRUE(loaded.Ok) << loaded.Error;
    EXPECT_TRUE(loaded.UpdatesMatched);
    const double tries = std::log(double(file.size()) / 128) / std::log(1.5) + 2;
    EXPECT_LE(loaded.UpdatesBeforeClose, int(tries)) << file.size() << " bytes";
    EXPECT_GT(loaded.UpdatesBeforeClose, 3);
}

// The format says it is thread-safe, so gdk-pixbuf takes no lock around it: loads in two threads
// at once give what one thread gives.
TEST(Loading, TwoThreadsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    struct Work {
        std::vector<fs::path> Files;
        std::vector<Picture> Pictures;
    };
    Work first{PictureFiles(Env("PCXFILTER_SAMPLES")), {}}, second = first;
    auto loadAll = [](gpointer data) -> gpointer {
        Work* work = static_cast<Work*>(data);
        for (int round = 0; round < 4; ++round)
            for (const fs::path& file : work->Files) {
                GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
                work->Pictures.push_back(pixbuf != nullptr ? PictureOf(pixbuf) : Picture{});
                g_clear_object(&pixbuf);
            }
        return nullptr;
    };
    GThread* other = g_thread_new("second", loadAll, &second);
    loadAll(&first);
    g_thread_join(other);
    ASSERT_EQ(first.Pictures.size(), 4 * first.Files.size());
    for (size_t i = 0; i < first.Pictures.size(); ++i) {
        SCOPED_TRACE(first.Files[i % first.Files.size()].filename().string());
        EXPECT_GT(first.Pictures[i].Width, 0);
        EXPECT_SAME_PICTURE(second.Pictures[i], first.Pictures[i]);
        EXPECT_SAME_PICTURE(first.Pictures[i], first.Pictures[i % first.Files.size()]);
    }
}

TEST(Loading, SizeAskedForAndSizeOnly)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    const fs::path path = Sample("rgb-field.pcx");      // 100 x 75
    GError* error = nullptr;
    GdkPixbuf* scaled = gdk_pixbuf_new_from_file_at_size(path.c_str(), 40, 40, &error);
    ASSERT_NE(scaled, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(scaled), 40);
    EXPECT_EQ(gdk_pixbuf_get_height(scaled), 30);
    EXPECT_EQ(Option(scaled, "original-width"), "100");
    g_object_unref(scaled);
    int width = 0, height = 0;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
    ASSERT_NE(format, nullptr);
    gchar* name = gdk_pixbuf_format_get_name(format);
    EXPECT_STREQ(name, "pcx");
    g_free(name);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 75);
}

// x-dpi and y-dpi are the resolution pcxread gives: the header's where it is plausible, none
// for a screen size stored there or a missing value.
class Resolutions : public Scratch {};

TEST_F(Resolutions, XDpiAndYDpiOnlyWhereThereIsOne)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    struct Case { const char* name; uint16_t hdpi, vdpi; const char* x; const char* y; };
    const Case cases[] = {
        {"fax fine", 204, 196, "204", "196"},
        {"a VGA screen size", 640, 480, "(none)", "(none)"},
        {"one missing", 300, 0, "(none)", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "in.pcx";
        ASSERT_TRUE(WriteFile(path.string(), PcxFile(PcxFields{.HDpi = c.hdpi, .VDpi = c.vdpi},
                                                     {Bytes(4, 1), Bytes(4, 2)})));
        std::string message;
        GdkPixbuf* pixbuf = FromFile(path, &message);
        ASSERT_NE(pixbuf, nullptr) << message;
        EXPECT_EQ(Option(pixbuf, "x-dpi"), c.x);
        EXPECT_EQ(Option(pixbuf, "y-dpi"), c.y);
        g_object_unref(pixbuf);
    }
}

// A file a program reads from disk in pieces, as the thumbnailer does, is gathered outside
// memory: the child's peak holds the pixbuf but not the file too. The file is 24-bit lines of
// bytes that run-length coding doubles, 2 bytes of file for every byte of pixbuf.
class Memory : public Scratch {};

TEST_F(Memory, PiecesOfAFileAreNotHeldBesideThePixbuf)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    if (!Env("PIXBUF_CHILD_ENV").empty())
        GTEST_SKIP() << "the sanitizer runtime preloaded into the child sets its peak";
    constexpr int Side = 3000;
    Bytes line(Side);
    for (int x = 0; x < Side; ++x)
        line[size_t(x)] = uint8_t(0xC0 + x % 63);      // no runs, each byte stored as two
    Bytes planes;
    for (int p = 0; p < 3; ++p)
        planes.insert(planes.end(), line.begin(), line.end());
    const fs::path path = dir / "noisy.pcx";
    double fileMiB = 0;
    {   // released before the child starts, whose peak would count this process's pages
        const Bytes noisy = PcxFile(PcxFields{.Xmax = Side - 1, .Ymax = Side - 1, .NPlanes = 3},
                                    std::vector<Bytes>(size_t(Side), planes));
        ASSERT_TRUE(WriteFile(path.string(), noisy));
        fileMiB = double(noisy.size()) / (1 << 20);
    }
    const Ran ran = RunProgram({Env("PIXBUF_THUMBNAILER"), "-s", "64", path.string(),
                                (dir / "thumbnail.png").string()});
    ASSERT_TRUE(ran.Started) << ran.Err;
    ASSERT_EQ(ran.Status, 0) << ran.Err;
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    const double peakMiB = double(children.ru_maxrss) / 1024;
    const double pixbufMiB = 3.0 * Side * Side / (1 << 20);
    // The thumbnailer itself takes about 8 MiB; the file is twice the pixbuf.
    EXPECT_LT(peakMiB, pixbufMiB + fileMiB / 2 + 16) << "pixbuf " << pixbufMiB << " MiB, file " << fileMiB;
}

// ---- Files that must fail -------------------------------------------------------------------

class Refusals : public Scratch {};

Bytes Cut(const Bytes& bytes, size_t size)
{
    return Bytes(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
}

Bytes Garbage(size_t size, uint32_t seed, Bytes head = {})
{
    Bytes out = head;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        out.push_back(uint8_t(seed >> 16));
    }
    return out;
}

// Truncated, garbage and hostile files: each way of loading gives a GError and no pixbuf (run
// under AddressSanitizer in the debug build, which also reports leaks at exit).
TEST_F(Refusals, BadFilesGiveErrors)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    const Bytes rgb = ReadFileBytes(Sample("rgb-field.pcx"));
    const Bytes sunset = ReadFileBytes(Sample("sunset-256.pcx"));
    const Bytes dcx = ReadFileBytes(Sample("three-pages.dcx"));
    const Bytes ami = ReadFileBytes(Sample("cube-256.ami"));
    const Bytes mono = ReadFileBytes(Sample("mono-rings.pcx"));
    Bytes dcxPastEnd = DcxFile({PcxFile(PcxFields{}, {Bytes(4, 1), Bytes(4, 2)})});
    dcxPastEnd[4] = 0xF0;       // page 1 starts far beyond the end
    Bytes dcxIntoTable = DcxFile({PcxFile(PcxFields{}, {Bytes(4, 1), Bytes(4, 2)})});
    dcxIntoTable[4] = 0;        // page 1 "starts" at the leading number
    struct BadFile { const char* name; Bytes bytes; };
    const BadFile cases[] = {
        {"empty", {}},
        {"three bytes of a PCX header", Cut(rgb, 3)},
        {"PCX header cut", Cut(rgb, 100)},
        {"24-bit lines cut in the first line", Cut(rgb, 129)},
        {"24-bit lines cut halfway", Cut(rgb, rgb.size() / 2)},
        {"8-bit lines cut halfway", Cut(sunset, (sunset.size() - 769) / 2)},
        {"mono lines cut", Cut(mono, mono.size() - 10)},
        {"Ami Pro Snapshot cut", Cut(ami, ami.size() / 2)},
        {"DCX cut in its first page", Cut(dcx, 300)},
        {"DCX page table only", Cut(dcx, 16)},
        {"garbage", Garbage(5000, 1)},
        {"garbage after a PCX signature", Garbage(5000, 2, {10, 5, 1, 8})},
        {"garbage after a DCX signature", Garbage(5000, 3, {0xB1, 0x68, 0xDE, 0x3A})},
        {"garbage after SS", Garbage(5000, 4, {'S', 'S'})},
        {"65535 x 65535 in a few bytes", PcxFile(PcxFields{.Xmax = -2, .Ymax = -2}, {Bytes(4, 0)})},
        {"32767 x 32767 claimed, 8 bytes of lines", PcxFile(PcxFields{.Xmax = 32766, .Ymax = 32766}, {Bytes(4, 0)})},
        {"five planes", PcxFile(PcxFields{.NPlanes = 5}, {Bytes(20, 1), Bytes(20, 2)})},
        {"negative BytesPerLine", PcxFile(PcxFields{.BytesPerLine = -4}, {})},
        {"no pixels: Xmax before Xmin", PcxFile(PcxFields{.Xmin = 5, .Xmax = 1}, {Bytes(4, 1), Bytes(4, 2)})},
        {"DCX page past the end", dcxPastEnd},
        {"DCX page inside its table", dcxIntoTable},
        {"Ami Pro Snapshot of 30000 lines in 50 bytes", Cut(AmiFile(AmiFields{.Height = 30000}, {Bytes(4, 1), Bytes(4, 2)}), 50)},
        // Other programs' files that start as ours do: refused once the whole header is in.
        {"dBase memo file whose first bytes read as PCX", DbaseMemoFile(0x0801050A, {"a memo", "another"})},
        {"database container index", DatabaseIndexFile(10, 4)},
        {"C64 paint picture", C64PaintFile(0x11)},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "bad.pcx";
        ASSERT_TRUE(WriteFile(path.string(), c.bytes));
        ExpectRefused(path);
    }
}

// The reason pcxread gives reaches the caller, in words for a person at a GTK program: a cut
// file's rows are said to be zeros only where some were shown (a load in pieces), and a limit's
// refusal names no C option.
TEST_F(Refusals, MessagesAreTheLibrarys)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    const fs::path path = dir / "cut.pcx";
    const Bytes rgb = ReadFileBytes(Sample("rgb-field.pcx"));
    ASSERT_TRUE(WriteFile(path.string(), Cut(rgb, 500)));
    std::string message;
    EXPECT_EQ(FromFile(path, &message), nullptr);
    // gdk_pixbuf_new_from_file puts the file's name first.
    EXPECT_TRUE(g_str_has_suffix(message.c_str(), ": file ends early: 73 of 75 rows missing")) << message;
    const Loaded loaded = FeedLoader(ReadFileBytes(path), 7, "pcx", nullptr);
    EXPECT_FALSE(loaded.Ok);
    EXPECT_GT(loaded.UpdatesBeforeClose, 0);
    EXPECT_EQ(loaded.Error, "file ends early: 73 of 75 rows missing, filled with zeros");
    // An 8-bit page shows nothing before its palette, which a cut file has lost.
    const Bytes sunset = ReadFileBytes(Sample("sunset-256.pcx"));
    const Loaded unshown = FeedLoader(Cut(sunset, sunset.size() / 2), 7, "pcx", nullptr);
    EXPECT_EQ(unshown.UpdatesBeforeClose, 0);
    EXPECT_TRUE(g_str_has_prefix(unshown.Error.c_str(), "file ends early: ")) << unshown.Error;
    EXPECT_TRUE(g_str_has_suffix(unshown.Error.c_str(), " rows missing")) << unshown.Error;
    const Loaded garbage = FeedLoader(Garbage(100, 9), 1, "pcx", nullptr);
    EXPECT_FALSE(garbage.Ok);
    EXPECT_EQ(garbage.Error, pcxread_strerror(PCXREAD_ERR_FORMAT));
    const fs::path huge = dir / "huge.pcx";
    ASSERT_TRUE(WriteFile(huge.string(), PcxFile(PcxFields{.Xmax = 19999, .Ymax = 19999}, {Bytes(4, 0)})));
    EXPECT_EQ(FromFile(huge, &message), nullptr);
    EXPECT_NE(message.find("more than the limit"), std::string::npos) << message;
    EXPECT_EQ(message.find("pcxread_options"), std::string::npos) << message;
    EXPECT_EQ(message.find("raises it"), std::string::npos) << message;
}

// A file whose reads fail part way (a failing disk, a dropped network share) is the system's
// error, not a cut file. Needs the test library that makes them fail preloaded, as ctest's
// Refusals.ReadFailuresWithTheFailingFileLibrary runs it.
TEST_F(Refusals, ReadFailuresAreTheSystemsError)
{
    ASSERT_NO_FATAL_FAILURE(RequireLoader());
    if (dlsym(RTLD_DEFAULT, "pcxfilter_failing_file") == nullptr)
        GTEST_SKIP() << "the failing-file library is not preloaded";
    const Bytes sunset = ReadFileBytes(Sample("sunset-256.pcx"));
    const fs::path path = dir / "failing.pcx";
    ASSERT_TRUE(WriteFile(path.string(), sunset));
    setenv("PCXFILTER_FAIL_FILE", "failing.pcx", 1);
    for (const size_t from : {size_t(5000), sunset.size() - 768 + 1}) {    // rows, palette
        SCOPED_TRACE(from);
        setenv("PCXFILTER_FAIL_FROM", std::to_string(from).c_str(), 1);
        std::string message;
        EXPECT_EQ(FromFile(path, &message), nullptr);
        EXPECT_TRUE(g_str_has_suffix(message.c_str(), ": cannot read: Input/output error")) << message;
    }
    unsetenv("PCXFILTER_FAIL_FILE");
}

} // namespace

// Takes the settings of PIXBUF_TEST_SETTINGS (NAME=VALUE lines) into the environment before
// gdk-pixbuf reads it; without them every test fails as having no loader.
int main(int argc, char** argv)
{
    const std::string settings = Env("PIXBUF_TEST_SETTINGS");
    if (!settings.empty()) {
        std::ifstream in(settings);
        for (std::string line; std::getline(in, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                setenv(line.substr(0, eq).c_str(), line.c_str() + eq + 1, 1);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
