// The name and extension fields of a file record as G takes them in: a NUL anywhere in
// a field makes it a text as it stands, every byte kept; a field without one has its
// last byte made the NUL. The bytes around the NUL are the ones a test of many bytes at
// once could mistake for one (01h, 80h, FFh).
#include "dbfile_fixture.h"

using namespace dbtest;

namespace {

class DbFileFields : public DbFileFixture {
  protected:
    // One disk, Root and a single file record with these raw fields.
    static std::string file_with(const std::string& name, const std::string& ext) {
        std::string bytes = std::string("DISKLORE\n3.38\n") + le16(1) + le16(1) + le16(1);
        bytes += "DISK       " + le32(1) + le32(2) + le16(1) + le16(0) + le16(4) + "N";
        bytes += le16(0) + "Root\n";
        bytes += name + ext + le16(1) + le16(2) + le32(3) + le16(0) + le16(0) + "  ";
        return bytes;
    }
};

// A field of width bytes with a NUL at nul (none when nul == width), the others taken
// in turn from the awkward bytes.
std::string raw_field(size_t width, size_t nul) {
    static const char awkward[] = {'\x01', '\x80', '\xFF', 'A'};
    std::string f;
    for (size_t i = 0; i < width; ++i)
        f += i == nul ? '\0' : awkward[i % sizeof awkward];
    return f;
}

} // namespace

TEST_F(DbFileFields, ANulAnywhereKeepsTheFieldAsItIsAndNoneEndsItAtItsLastByte) {
    struct Case {
        size_t name_nul, ext_nul; // 9 and 4: the field has none
    };
    std::vector<Case> cases;
    for (size_t n = 0; n <= 9; ++n)
        cases.push_back({n, n % 5});
    for (size_t e = 0; e <= 4; ++e)
        cases.push_back({9 - e, e});
    for (const Case& c : cases) {
        SCOPED_TRACE("name NUL at " + std::to_string(c.name_nul) + ", extension NUL at " +
                     std::to_string(c.ext_nul));
        const std::string name = raw_field(9, c.name_nul), ext = raw_field(4, c.ext_nul);
        write_bytes(dir / "RAW.DIR", file_with(name, ext));
        load_from("RAW");
        ASSERT_EQ(nf, 1u);
        std::string want_name = name, want_ext = ext;
        if (c.name_nul == 9) want_name[8] = 0;
        if (c.ext_nul == 4) want_ext[3] = 0;
        EXPECT_EQ(std::string(file_table[0].name, 9), want_name);
        EXPECT_EQ(std::string(file_table[0].ext, 4), want_ext);
        // W writes the fields as they are now in core.
        save_as("BACK");
        EXPECT_EQ(read_bytes(dir / "BACK.DIR"), file_with(want_name, want_ext));
    }
}
