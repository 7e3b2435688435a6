/*
 * Checks how assets are found in a store of Brotli-compressed files, how request URLs are mapped
 * onto them, and that the table built into the program matches the page directory. Most tests
 * build a small store with compress and pass it to lookup or resolve_request, then compare the
 * decoded bytes with the plain text they started from. The last test reads the embedded table and
 * the files on disk instead, so its result depends on the state of the page directory when it
 * runs.
 */
#include "core/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// Serves both as the prefix of the request URLs and as the value expected in the
// Access-Control-Allow-Origin header.
constexpr std::string_view origin = "kestrova://app";

// Makes one complete Brotli stream. A failure is recorded with EXPECT_TRUE because the ASSERT
// macros cannot be used in a function that returns a value.
std::vector<std::uint8_t> compress(std::string_view text)
{
    // Goes in as the capacity of the output buffer and comes back as the number of bytes written,
    // which is why the buffer is cut to it afterwards.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 64;
    std::vector<std::uint8_t> out(size);
    const bool ok =
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                              reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

// Copies byte for byte, so invalid UTF-8 survives and can be compared.
std::string text_of(const std::vector<std::uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// A small store shaped like the real one, plus entries that exercise the fallbacks.
struct Fixture {
    // Filled completely before the table is built from it, and kept beside table and store, so the
    // bytes stay in place for as long as the store is used.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    std::vector<Asset> table;
    AssetStore store;

    // Passing false leaves out /index.html, the last fallback of the resolver, so that the error
    // reply can be reached.
    explicit Fixture(bool with_document = true)
    {
        // Listed in ascending key order, the order that the last test also requires of the
        // embedded table. Keep it when adding entries.
        std::vector<std::pair<std::string, std::string>> sources{
            {"/about.html", "about page"},           {"/broken.js", ""},
            {"/bytes.js", "js \xff\xfe bytes"},      {"/script.js", "console.log('script');"},
            {"/styles.css", "body { color: red; }"}, {"/sub/index.html", "sub index"},
        };
        if (with_document)
            sources.insert(sources.begin() + 3, {"/index.html", "<!DOCTYPE html>doc \xff end"});
        for (const auto& [key, text] : sources) files.emplace_back(key, compress(text));
        // Taken by reference because the data of /broken.js is replaced in place before its table
        // entry is made.
        for (auto& [key, data] : files) {
            if (key == "/broken.js") data = {0x1b, 0xff, 0x00, 0x42, 0x13};  // not a Brotli stream
            table.push_back({key, data});
        }
        store = {table};
    }
};

// A key matches only with its leading slash, its exact case and its full length; a prefix such as
// /styles.cs finds nothing.
TEST(Assets, LookupIsExactAndDecodesIntoANewBuffer)
{
    const Fixture fixture;
    EXPECT_EQ(text_of(*lookup(fixture.store, "/styles.css")), "body { color: red; }");
    EXPECT_FALSE(lookup(fixture.store, "/STYLES.CSS").has_value());
    EXPECT_FALSE(lookup(fixture.store, "styles.css").has_value());
    EXPECT_FALSE(lookup(fixture.store, "/styles.cs").has_value());
    EXPECT_FALSE(lookup(fixture.store, "/broken.js").has_value());  // damaged counts as absent
    EXPECT_FALSE(lookup(fixture.store, "").has_value());
}

TEST(Assets, TruncatedOrPaddedStreamCountsAsAbsent)
{
    const auto whole = compress("a complete stream with some text in it");
    // One byte short at the end, while padded below has one byte too many. The stream has to end
    // exactly where the stored data ends, or the asset is treated as missing.
    const std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - 1);
    auto padded = whole;
    padded.push_back(0);
    const std::vector<Asset> table{{"/padded.js", padded}, {"/truncated.js", truncated}};
    const AssetStore store{table};
    EXPECT_FALSE(lookup(store, "/truncated.js").has_value());
    EXPECT_FALSE(lookup(store, "/padded.js").has_value());
}

TEST(Assets, ResolverMapsUrlsToAssets)
{
    // The stored document contains the invalid byte ff, which is expected back as ef bf bd, the
    // UTF-8 form of U+FFFD. /bytes.js also holds invalid bytes but must come back unchanged, so
    // the conversion may not be applied to scripts.
    const std::string doc = "<!DOCTYPE html>doc \xef\xbf\xbd end";  // served through a lossy UTF-8 conversion
    const std::string css = "body { color: red; }";
    const std::string js = "console.log('script');";
    struct Case {
        std::string url;
        std::string body;
        std::string type;
    };
    const std::vector<Case> cases{
        {"kestrova://app", doc, "text/html"},
        {"kestrova://app/", doc, "text/html"},
        {"kestrova://app/index.html", doc, "text/html"},
        {"kestrova://app/index.html?x=1#top", doc, "text/html"},
        {"kestrova://app/#top", doc, "text/html"},
        {"kestrova://app?x=/styles.css", doc, "text/html"},
        {"kestrova://app/styles.css", css, "text/css"},
        {"kestrova://app/styles.css/", css, "text/css"},
        {"kestrova://app/styles.css?v=2", css, "text/css"},
        {"kestrova://app/script.js", js, "text/javascript"},
        {"kestrova://app/bytes.js", "js \xff\xfe bytes", "text/javascript"},  // byte for byte
        // keys are case-sensitive; unknown files get the document
        {"kestrova://app/STYLES.CSS", doc, "text/html"},
        {"kestrova://app/favicon.ico", doc, "text/html"},
        {"kestrova://app/missing.js", doc, "text/html"},
        {"kestrova://app/broken.js", doc, "text/html"},
        // percent-decoding, including an invalid escape and invalid UTF-8
        {"kestrova://app/%73tyles%2Ecss", css, "text/css"},
        {"kestrova://app/st%yles.css", doc, "text/html"},
        {"kestrova://app/styles.css%", doc, "text/html"},
        {"kestrova://app/%ff", doc, "text/html"},
        // both separators, empty and "." segments; ".." stays and matches nothing
        {"kestrova://app//styles.css", css, "text/css"},
        {"kestrova://app/./styles.css", css, "text/css"},
        {"kestrova://app/.%5Cstyles.css", css, "text/css"},
        {"kestrova://app/sub/../styles.css", doc, "text/html"},
        {"kestrova://app/%2e%2e/styles.css", doc, "text/html"},
        // fallbacks: path + ".html", path + "/index.html"
        {"kestrova://app/about", "about page", "text/html"},
        {"kestrova://app/sub", "sub index", "text/html"},
        {"kestrova://app/sub/", "sub index", "text/html"},
        {"kestrova://app/sub/index.html", "sub index", "text/html"},
    };
    const Fixture fixture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Response response = resolve_request(fixture.store, c.url, origin);
        // A miss is answered with 200 as well, because the document stands in for the asset that
        // was not found.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(text_of(response.body), c.body);
        EXPECT_EQ(response.content_type, c.type);
        // Must stop the test on failure, since the first header is indexed right after.
        ASSERT_EQ(response.headers.size(), 1u);
        EXPECT_EQ(response.headers[0].name, "Access-Control-Allow-Origin");
        EXPECT_EQ(response.headers[0].value, origin);
        // The content type comes first, and every line, including the last, ends with CRLF.
        EXPECT_EQ(header_block(response), "Content-Type: " + c.type + "\r\nAccess-Control-Allow-Origin: " +
                                              std::string(origin) + "\r\n");
    }
}

// With no document to fall back on, a miss becomes a 500 whose plain-text body names the requested
// path. The allow-origin header is still sent.
TEST(Assets, StoreWithoutDocumentAnswers500NamingThePath)
{
    const Fixture fixture(false);
    struct Case {
        std::string url;
        std::string body;
    };
    // The path in the message has no leading slash, query or fragment. An empty path is reported
    // as index.html, %ff appears as the replacement character, and a backslash stays as written
    // although it separates segments during lookup.
    const std::vector<Case> cases{
        {"kestrova://app/", "asset not found: index.html"},
        {"kestrova://app/nothing/here?q#f", "asset not found: nothing/here"},
        {"kestrova://app/%ffx", "asset not found: \xef\xbf\xbdx"},
        {"kestrova://app/a\\b", "asset not found: a\\b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Response response = resolve_request(fixture.store, c.url, origin);
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(text_of(response.body), c.body);
        EXPECT_EQ(response.content_type, "text/plain");
        ASSERT_EQ(response.headers.size(), 1u);
        EXPECT_EQ(response.headers[0].value, origin);
    }
    // A stored asset is still served.
    EXPECT_EQ(resolve_request(fixture.store, "kestrova://app/styles.css", origin).status, 200);
}

// The table compiled into the program holds every page file, byte for byte as it is now on disk,
// so a stale build after a page edit shows up here.
TEST(Assets, EmbeddedTableMatchesThePageDirectory)
{
    namespace fs = std::filesystem;
    std::vector<std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(KESTROVA_PAGE_DIR)) {
        if (!entry.is_regular_file()) continue;
        // generic_string uses forward slashes on every platform, so sub/index.html under the page
        // directory becomes the key /sub/index.html.
        const std::string key = "/" + fs::relative(entry.path(), KESTROVA_PAGE_DIR).generic_string();
        keys.push_back(key);
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string on_disk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto embedded = lookup(embedded_assets(), key);
        // Stops at the first file that is not embedded, because the value is dereferenced next.
        ASSERT_TRUE(embedded.has_value()) << key;
        EXPECT_TRUE(text_of(*embedded) == on_disk) << key << " differs from the file in the page directory";
    }
    // The loop shows that every file on disk is in the table; equal counts then rule out extra
    // entries, such as one for a page file that has since been deleted.
    EXPECT_EQ(keys.size(), embedded_assets().assets.size());
    EXPECT_TRUE(std::is_sorted(embedded_assets().assets.begin(), embedded_assets().assets.end(),
                               [](const Asset& a, const Asset& b) { return a.key < b.key; }));
}

}  // namespace
}  // namespace kestrova
