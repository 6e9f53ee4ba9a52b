// DOS names resolved below the current directory: case-insensitive matching, separators, and
// every way a name could reach outside the folder or something that is not a readable file.
#include "child.h"
#include "platform/dos/dos.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_all(FILE *f) {
    std::string text;
    char buf[64];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

class dos_names : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir("dosfile");
        outside_ = make_scratch_dir("dosfile-outside");
        write_text(outside_ / "x", "outside");
        write_text(dir_ / "GFX" / "i1.PCX", "picture one");
        write_text(dir_ / "x", "top");
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
        fs::remove_all(outside_);
    }

    // The text of the file the name opens, or "(none)".
    std::string open_text(const char *dos_name) {
        FILE *f = dos_fopen(dos_name);
        if (!f) return "(none)";
        std::string text = read_all(f);
        fclose(f);
        return text;
    }

    fs::path dir_, outside_, old_cwd_;
};

TEST_F(dos_names, case_and_separators_find_the_file) {
    for (const char *name : {"GFX\\i1.PCX", "GFX\\i1.pcx", "gfx/I1.pcx", "Gfx\\I1.Pcx"}) {
        EXPECT_EQ(dos_resolve(name), "GFX/i1.PCX") << name;
        EXPECT_EQ(open_text(name), "picture one") << name;
    }
}

TEST_F(dos_names, exact_spelling_wins_else_first_in_sorted_order) {
    write_text("GFX/I1.PCX", "upper");
    write_text("GFX/i1.pcx", "lower");
    EXPECT_EQ(open_text("GFX\\i1.PCX"), "picture one");
    EXPECT_EQ(open_text("GFX\\i1.pcx"), "lower");
    EXPECT_EQ(open_text("GFX\\I1.PCX"), "upper");
    EXPECT_EQ(dos_resolve("gfx\\I1.pCX"), "GFX/I1.PCX"); // 'I' sorts before 'i'
}

TEST_F(dos_names, names_that_leave_the_folder_or_are_malformed_never_open) {
    fs::create_symlink(outside_ / "x", "GFX/out.pcx");
    fs::create_symlink(outside_, "ext");
    const std::string absolute_inside = (dir_ / "x").string();
    for (const char *name :
         {"..\\x", "../x", "/etc/passwd", "\\x", "C:\\x", "C:x", "GFX\\..\\..\\x", "GFX\\..\\x",
          ".\\x", "GFX\\.\\i1.PCX", "GFX\\out.pcx", "ext\\x", "EXT/X", "", "GFX\\", "GFX\\\\i1.PCX",
          "GFX\\missing.pcx", "nothere\\i1.PCX", absolute_inside.c_str()}) {
        EXPECT_EQ(dos_resolve(name), "") << name;
        EXPECT_EQ(dos_fopen(name), nullptr) << name;
    }
    EXPECT_EQ(dos_resolve(nullptr), "");
}

TEST_F(dos_names, a_symlink_that_stays_inside_opens) {
    fs::create_symlink("i1.PCX", "GFX/alias.pcx");
    fs::create_symlink("GFX", "pics");
    // Spelled as on disk too, where the lookup of the name as spelled refuses the links.
    for (const char *name : {"GFX\\ALIAS.PCX", "GFX\\alias.pcx", "PICS\\i1.pcx", "pics\\i1.PCX"})
        EXPECT_EQ(open_text(name), "picture one") << name;
}

TEST_F(dos_names, every_open_looks_the_name_up_afresh) {
    // As the still scenes open their file on every pass: what the name finds may change.
    EXPECT_EQ(open_text("GFX\\i1.PCX"), "picture one");
    fs::remove("GFX/i1.PCX");
    fs::create_symlink(outside_ / "x", "GFX/i1.PCX");
    EXPECT_EQ(open_text("GFX\\i1.PCX"), "(none)");
    fs::remove("GFX/i1.PCX");
    write_text("GFX/I1.pcx", "other spelling");
    EXPECT_EQ(open_text("GFX\\i1.PCX"), "other spelling");
    write_text("GFX/i1.PCX", "back");
    EXPECT_EQ(open_text("GFX\\i1.PCX"), "back");
}

TEST_F(dos_names, only_regular_readable_files_open) {
    fs::create_directory("GFX/sub.pcx");
    write_text("GFX/locked.pcx", "secret");
    chmod("GFX/locked.pcx", 0);
    ASSERT_EQ(mkfifo("GFX/pipe.pcx", 0644), 0);
    EXPECT_EQ(dos_fopen("GFX\\SUB.PCX"), nullptr);
    EXPECT_EQ(dos_fopen("GFX\\locked.pcx"), nullptr); // also when the tests run as root
    EXPECT_EQ(dos_fopen("GFX\\pipe.pcx"), nullptr);   // and without waiting for a writer
    EXPECT_EQ(dos_fopen("GFX"), nullptr);
    write_text("GFX/empty.pcx", "");
    EXPECT_EQ(open_text("GFX\\EMPTY.PCX"), "");
}

TEST_F(dos_names, a_name_exists_in_every_form_it_could_fail_to_open_in) {
    // Whether a folder holds a show at all: a file the show would refuse still counts.
    fs::create_symlink(outside_ / "x", "GFX/out.pcx");
    fs::create_symlink("nowhere", "GFX/dangling.pcx");
    fs::create_directory("GFX/sub.pcx");
    for (const char *name : {"gfx\\I1.PCX", "GFX\\OUT.PCX", "GFX\\dangling.pcx", "GFX\\sub.pcx"})
        EXPECT_TRUE(dos_name_exists(name)) << name;
    for (const char *name : {"GFX\\missing.pcx", "nothere\\i1.PCX", "..\\x", "GFX\\..\\x", ""})
        EXPECT_FALSE(dos_name_exists(name)) << name;
}

} // namespace
