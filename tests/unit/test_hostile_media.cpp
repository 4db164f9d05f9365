// Hostile disks and host trees against the directory scan and the drives: host names
// that shadow DOS names, FIFOs, device names on a disk, FAT names holding path
// separators or highlight marks, unreadable and too deep directories.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h> // tests may use POSIX: FIFOs, permissions
#include <sys/wait.h>
#include <unistd.h>

#include "config/config.h"
#include "console/console.h"
#include "database/database.h"
#include "indexing/indexing.h"
#include "platform/dos.h"
#include "platform/drives/drives.h"
#include "shell/shell.h"

#include "image_fixture.h"
#include "safety_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string& image_dir() {
    static image_fixture::image_set images("disklore_hostile_", "make_hostile_images.sh",
                                           {"mkfs.fat", "mcopy", "mmd"});
    return images.path;
}

using safety::watchdog;

// An archive of stored members, byte by byte, as the fixture script writes CON.ARC.
std::string arc_bytes(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        std::string data = "data of " + n;
        out += "\x1a\x02";
        out += n;
        out.append(13 - n.size(), '\0');
        auto le = [&out](uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out += char(v >> (8 * i));
        };
        le(uint32_t(data.size()), 4);
        le(0x1550, 2); // date
        le(0, 2);      // time
        le(0, 2);      // CRC
        le(uint32_t(data.size()), 4);
        out += data;
    }
    return out + std::string("\x1a\x00", 2);
}

void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class HostileMedia : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(image_fixture::begin_scan(2000, 200, 10), 0);
        platform_set_utf8(true);
        std::random_device rd;
        root = fs::temp_directory_path() /
               ("disklore_hostile_tree_" + std::to_string(getpid()) + "_" + std::to_string(rd()));
        fs::create_directories(root);
        platform_take_output();
    }
    void TearDown() override {
        image_fixture::end_scan();
        unsetenv("DISKLORE_DRIVE_A");
        unsetenv("DISKLORE_DRIVE_D");
        drives_reinit();
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    // What the add-disks command does: disk 0 in drive A, its ID entry, the walk.
    void scan(const std::string& medium) {
        setenv("DISKLORE_DRIVE_A", medium.c_str(), 1);
        drives_reinit();
        nv = 0;
        file_entry id{};
        std::strcpy(id.ext, "ID");
        ASSERT_EQ(append_file(id), 0);
        current_subdir = 0;
        watchdog guard;
        qelifl("A:\\", 0);
        out = platform_take_output();
    }
    void list(const std::string& medium) {
        setenv("DISKLORE_DRIVE_A", medium.c_str(), 1);
        drives_reinit();
        watchdog guard;
        qelifl("A:\\", 1);
        out = platform_take_output();
    }

    // The recorded subdirectory paths, and the files as DIR|NAME.EXT (members as
    // ARCHIVE>NAME.EXT), ID entries left out.
    std::vector<std::string> subdirs() const {
        std::vector<std::string> r;
        for (uint32_t i = 0; i < ns; ++i)
            r.emplace_back(subdir_table[i].path);
        return r;
    }
    static std::string dos_name(const file_entry& f) {
        return std::string(f.name) + (f.ext[0] ? std::string(".") + f.ext : "");
    }
    std::vector<std::string> files() const {
        std::vector<std::string> r;
        for (uint32_t i = 0; i < nf; ++i) {
            const file_entry& f = file_table[i];
            if (std::strcmp(f.ext, "ID") == 0 && f.name[0] == 0) continue;
            if (f.disk & ARC_MEMBER)
                r.push_back(dos_name(file_table[f.subdir]) + ">" + dos_name(f));
            else
                r.push_back(std::string(subdir_table[f.subdir].path) + "|" + dos_name(f));
        }
        return r;
    }
    bool said(const std::string& text) const { return out.find(text) != std::string::npos; }

    fs::path root;
    std::string out;
};

using names = std::vector<std::string>;

// A host file literally named with the CP437 byte 8Eh is shown as "_.ARC"; the DOS name
// 8Eh.ARC is the UTF-8 "Ä.ARC". A FIFO or a symbolic link under the raw byte must never
// stand in for the file or directory that shows under that DOS name.
TEST_F(HostileMedia, AHostNameNeverShadowsTheDosNameOfAnother) {
    put(root / "\xc3\x84.ARC", arc_bytes({"ONE.TXT", "TWO.DAT"}));
    ASSERT_EQ(mkfifo((root / "\x8e.ARC").c_str(), 0600), 0);
    put(root / "\xc3\x84" / "FILE.TXT", "real");
    fs::create_directory_symlink(".", root / "\x8e");
    scan(root.string());
    EXPECT_EQ(subdirs(), (names{"Root", "\\\x8e"})) << out;
    EXPECT_EQ(files(),
              (names{"Root|\x8e.ARC", "\x8e.ARC>ONE.TXT", "\x8e.ARC>TWO.DAT", "\\\x8e|FILE.TXT"}))
        << out;
}

// FIFOs and device nodes given as data files: refused at once, never waited on; a
// character device still takes output, and the DOS device names stay devices.
TEST_F(HostileMedia, FifosAndDevicesAsDataFilesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((root / "PIPE.DIR").c_str(), 0600), 0);
    put(root / "REAL.DIR", "catalogue");
    setenv("DISKLORE_DRIVE_D", root.string().c_str(), 1);
    drives_reinit();
    struct probe {
        const char* path;
        const char* mode;
        bool opens;
    };
    const probe probes[] = {
        {"D:\\PIPE.DIR", "rb", false},  {"D:\\PIPE.DIR", "r+b", false},
        {"D:\\PIPE.DIR", "wb", false},  {"D:\\PIPE.DIR", "w+b", false},
        {"D:\\PIPE.DIR", "ab", false},  {"D:\\PIPE.DIR", "wt", false},
        {"C:\\DEV\\ZERO", "rb", false}, {"D:\\REAL.DIR", "rb", true},
        {"C:\\DEV\\NULL", "wb", true},  {"D:\\NUL.DIR", "wb", true},
    };
    watchdog guard;
    for (const probe& p : probes) {
        SCOPED_TRACE(std::string(p.path) + " " + p.mode);
        errno = 0;
        FILE* f = dos_fopen(p.path, p.mode);
        EXPECT_EQ(f != nullptr, p.opens);
        if (f != nullptr) std::fclose(f);
        if (!p.opens) {
            EXPECT_EQ(errno, EACCES);
        }
    }
    EXPECT_FALSE(fs::exists(root / "NUL.DIR")); // the null device, not a file
    EXPECT_EQ(image_fixture::slurp((root / "REAL.DIR").string()), "catalogue");
    EXPECT_EQ(dos_fopen_medium("D:\\PIPE.DIR"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(fs::is_fifo(root / "PIPE.DIR"));
}

// A FIFO named as the medium of a drive: not ready, at once.
TEST_F(HostileMedia, FifoAsADriveIsNotReady) {
    ASSERT_EQ(mkfifo((root / "PIPE.IMG").c_str(), 0600), 0);
    setenv("DISKLORE_DRIVE_E", (root / "PIPE.IMG").c_str(), 1);
    drives_reinit();
    dos_dta dta;
    {
        watchdog guard;
        EXPECT_EQ(dos_findfirst("E:\\*.*", 0, &dta), DOSERR_NOT_READY);
    }
    unsetenv("DISKLORE_DRIVE_E");
}

// CON.ARC on a scanned disk is an archive of that disk, on a FAT image as on a host
// directory: its members are recorded and no key is read (the headless console has none
// to give, and would end the test).
TEST_F(HostileMedia, DeviceNamedFilesOnTheMediumAreItsFiles) {
    if (image_dir().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    put(root / "CON.ARC", arc_bytes({"ONE.TXT", "TWO.DAT"}));
    put(root / "PRN.ARC", arc_bytes({"P.TXT"}));
    struct medium {
        std::string path;
        names expected;
    };
    const medium media[] = {
        {image_dir() + "/marks.img",
         {"Root|\fHI\tLO.TXT", "Root|\fA\t.ARC", "Root|CON.ARC", "CON.ARC>ONE.TXT",
          "CON.ARC>TWO.DAT"}},
        {root.string(),
         {"Root|CON.ARC", "CON.ARC>ONE.TXT", "CON.ARC>TWO.DAT", "Root|PRN.ARC", "PRN.ARC>P.TXT"}},
    };
    for (const medium& m : media) {
        SCOPED_TRACE(m.path);
        release_tables();
        ASSERT_EQ(allocate_database(2000, 200, 10), 0);
        scan(m.path);
        EXPECT_EQ(files(), m.expected) << out;
        EXPECT_FALSE(said("Unable to open")) << out;
    }
}

// Raw FAT names "\.." and "/.." are names, not the way up: the walk records each entry
// once and never re-enters the root.
TEST_F(HostileMedia, FatNamesWithSeparatorsNeverClimbTheTree) {
    if (image_dir().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    scan(image_dir() + "/sep.img");
    EXPECT_EQ(subdirs(), (names{"Root", "\\SUB", "\\SUB\\_..", "\\_..", "\\_.."})) << out;
    EXPECT_EQ(files(), (names{"Root|README.TXT", "\\SUB|INSIDE.TXT"})) << out;
    // SUB's entry points at the root: named as unreadable, not walked as the root again.
    EXPECT_TRUE(said("Unable to read directory A:\\SUB\\_..\\")) << out;
}

// A directory that cannot be read in full is named, what it held before the damage is
// kept, and the rest of the disk is recorded.
TEST_F(HostileMedia, UnreadableDirectoriesAreNamedAndTheRestRecorded) {
    if (image_dir().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    scan(image_dir() + "/loop.img"); // LETTERS' cluster chain loops after its first cluster
    EXPECT_EQ(subdirs(), (names{"Root", "\\APPLES", "\\LETTERS", "\\ZEBRA"}));
    EXPECT_EQ(files(), (names{"Root|ROOT.TXT", "\\APPLES|LETTER.TXT", "\\LETTERS|LETTER.TXT",
                              "\\ZEBRA|LETTER.TXT"}));
    EXPECT_TRUE(said("Unable to read directory A:\\LETTERS\\")) << out;
    EXPECT_FALSE(said("No files found in A:\\LETTERS")) << out;

    // The listing says the same.
    list(image_dir() + "/loop.img");
    EXPECT_TRUE(said("Unable to read directory A:\\LETTERS\\")) << out;
    EXPECT_TRUE(said("A:\\ZEBRA\\*.*")) << out;
}

// A host directory without read permission; root reads it anyway, so only as a user.
TEST_F(HostileMedia, HostDirectoryWithoutPermissionIsNamed) {
    put(root / "LOCKED" / "SECRET.TXT", "s");
    put(root / "OPEN" / "FREE.TXT", "f");
    fs::permissions(root / "LOCKED", fs::perms::none);
    auto walk_and_check = [this] {
        scan(root.string());
        EXPECT_EQ(subdirs(), (names{"Root", "\\LOCKED", "\\OPEN"}));
        EXPECT_EQ(files(), (names{"\\OPEN|FREE.TXT"}));
        EXPECT_TRUE(said("Unable to read directory A:\\LOCKED\\")) << out;
    };
    if (geteuid() != 0) {
        walk_and_check();
    } else {
        // Root reads any directory: the walk runs in a child that has become nobody.
        fs::permissions(root, fs::perms::all, fs::perm_options::add);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            walk_and_check();
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become nobody, 1: see above";
    }
    fs::permissions(root / "LOCKED", fs::perms::owner_all);
}

// Deeper than the 254-character paths hold: the first directory that does not fit is
// named, and the walk goes on with the rest of the disk.
TEST_F(HostileMedia, TooDeepDirectoriesAreNamedAndTheRestRecorded) {
    fs::path deep = root;
    std::string dos = "A:";
    for (int i = 1; i <= 36; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "LEVEL%02d", i);
        deep /= name;
        dos += std::string("\\") + name;
    }
    put(deep / "BOTTOM.TXT", "b");
    put(root / "ZZ" / "AFTER.TXT", "a");
    platform_feed_input("  "); // each empty level says "No files found in ": two pauses
    scan(root.string());
    // A:\ + 31 levels of 8 characters: the 32nd would leave no room for "\*.*".
    ASSERT_EQ(ns, 1 + 31 + 1);
    EXPECT_STREQ(subdir_table[ns - 1].path, "\\ZZ");
    EXPECT_EQ(files(), (names{"\\ZZ|AFTER.TXT"}));
    const std::string too_deep = dos.substr(0, 2 + 32 * 8);
    EXPECT_TRUE(said("Path too long, unable to read " + too_deep + "\r\n")) << out;
}

// Names holding 0Ch and 09h show those bytes as their glyphs wherever a name is shown:
// the listing, "No files found in " and the ARC messages. No highlight is switched.
TEST_F(HostileMedia, MarkupBytesInNamesShowAsGlyphs) {
    if (image_dir().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    const std::string ff = "\xe2\x99\x80", tab = "\xe2\x97\x8b"; // the glyphs of 0Ch, 09h
    list(image_dir() + "/marks.img");
    EXPECT_TRUE(said("  " + ff + "HI" + tab + "LO.TXT")) << out;
    EXPECT_TRUE(said("No files found in A:\\" + ff + "DIR\\*.*")) << out;
    EXPECT_EQ(out.find("\x1b["), std::string::npos) << out; // no attribute changes

    scan(image_dir() + "/marks.img");
    EXPECT_TRUE(said("A:\\" + ff + "A" + tab + ".ARC is not a SEA .ARC file")) << out;
    EXPECT_EQ(out.find("\x1b["), std::string::npos) << out;
}

// The label of a disk being added is shown as its glyphs after "Volume name: ".
TEST_F(HostileMedia, VolumeNameShowsAsGlyphs) {
    if (image_dir().empty()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    const std::string ff = "\xe2\x99\x80", tab = "\xe2\x97\x8b"; // the glyphs of 0Ch, 09h
    char root_a[] = "A:\\", spec_a[] = "A:\\*.*";
    char* saved_root[2] = {config_info.drive_root[0], config_info.drive_root[1]};
    char* saved_spec[2] = {config_info.drive_spec[0], config_info.drive_spec[1]};
    for (int d = 0; d < 2; ++d) {
        config_info.drive_root[d] = root_a;
        config_info.drive_spec[d] = spec_a;
    }
    config_info.arc_extract = 0;
    readycheck = 0;
    setenv("DISKLORE_DRIVE_A", (image_dir() + "/marks.img").c_str(), 1);
    drives_reinit();
    platform_feed_input(" x"); // this disk, then no next one
    {
        watchdog guard;
        diskadd(0, 0);
    }
    out = platform_take_output();
    for (int d = 0; d < 2; ++d) {
        config_info.drive_root[d] = saved_root[d];
        config_info.drive_spec[d] = saved_spec[d];
    }
    EXPECT_TRUE(said("Volume name: " + ff + "MA" + tab + "RKS")) << out;
    EXPECT_EQ(out.find("\x1b["), std::string::npos) << out;
    ASSERT_EQ(nv, 1);
    EXPECT_EQ(std::string(disk_table[0].name), "\x0cMA\x09RKS    ");
}

} // namespace
