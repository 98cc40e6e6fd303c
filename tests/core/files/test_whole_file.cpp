// Files read and written whole: a write appears complete or not at all, renaming without
// replacing never destroys a file that has the name, and a failed write leaves no
// temporary file behind.
#include "temp_dir.h"
#include "whole_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string read_bytes(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t entries(const fs::path &folder)
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(WholeFile, ReadingTellsAMissingFileFromOneThatCannotBeRead)
{
    tavro::test::TempDir temp;
    const tavro::WholeFile missing = tavro::read_whole_file(temp.path() / "none", 100);
    EXPECT_TRUE(missing.missing);
    fs::create_directories(temp.path() / "folder");
    const tavro::WholeFile folder = tavro::read_whole_file(temp.path() / "folder", 100);
    EXPECT_FALSE(folder.missing);
    EXPECT_TRUE(folder.error);
    ASSERT_FALSE(tavro::create_new_file(temp.path() / "big", std::string(101, 'x'), false));
    const tavro::WholeFile big = tavro::read_whole_file(temp.path() / "big", 100);
    EXPECT_TRUE(big.too_large);
    EXPECT_EQ(tavro::read_whole_file(temp.path() / "big", 101).bytes, std::string(101, 'x'));
}

TEST(WholeFile, NothingTakenIsEverReplaced)
{
    tavro::test::TempDir temp;
    const fs::path theirs = temp.path() / "theirs.mq5";
    const fs::path ours = temp.path() / "ours.mq5";
    ASSERT_FALSE(tavro::create_new_file(theirs, "the trader's", true));
    EXPECT_EQ(tavro::create_new_file(theirs, "ours", true), std::errc::file_exists);
    ASSERT_FALSE(tavro::create_new_file(ours, "ours", false));
    EXPECT_EQ(tavro::rename_no_replace(ours, theirs), std::errc::file_exists);
    EXPECT_EQ(read_bytes(theirs), "the trader's");
    EXPECT_EQ(read_bytes(ours), "ours");
    EXPECT_FALSE(tavro::rename_no_replace(ours, temp.path() / "free.mq5"));
    EXPECT_EQ(read_bytes(temp.path() / "free.mq5"), "ours");
    EXPECT_FALSE(fs::exists(ours));
}

TEST(WholeFile, AWriteReplacesWholeOrLeavesTheTargetAndNoTemporaryFile)
{
    tavro::test::TempDir temp;
    const fs::path target = temp.path() / "state";
    ASSERT_FALSE(tavro::write_file_replacing(target, "first").error);
    ASSERT_FALSE(tavro::write_file_replacing(target, "second").error);
    EXPECT_EQ(read_bytes(target), "second");
    EXPECT_EQ(entries(temp.path()), 1u);

    tavro::WriteOptions refusing;
    refusing.rename = [](const fs::path &, const fs::path &) {
        return std::make_error_code(std::errc::permission_denied);
    };
    const tavro::WholeWrite refused = tavro::write_file_replacing(target, "third", refusing);
    EXPECT_EQ(refused.error, std::errc::permission_denied);
    EXPECT_TRUE(refused.created);
    EXPECT_EQ(read_bytes(target), "second");
    EXPECT_EQ(entries(temp.path()), 1u);

    const tavro::WholeWrite nowhere =
        tavro::write_file_replacing(temp.path() / "no folder" / "state", "x");
    EXPECT_FALSE(nowhere.created);
    EXPECT_EQ(entries(temp.path()), 1u);
}

// A write that may make its folder does so only when the folder is missing; a file
// standing where a folder should be stays, and the write fails.
TEST(WholeFile, AWriteMakesItsMissingFolderWhenAskedTo)
{
    tavro::test::TempDir temp;
    tavro::WriteOptions options;
    options.create_folder = true;
    const fs::path deep = temp.path() / "made" / "on" / "demand" / "state";
    ASSERT_FALSE(tavro::write_file_replacing(deep, "first", options).error);
    EXPECT_EQ(read_bytes(deep), "first");
    EXPECT_EQ(entries(deep.parent_path()), 1u);

    ASSERT_FALSE(tavro::create_new_file(temp.path() / "a file", "kept", false));
    const tavro::WholeWrite blocked =
        tavro::write_file_replacing(temp.path() / "a file" / "state", "x", options);
    EXPECT_TRUE(blocked.error);
    EXPECT_FALSE(blocked.created);
    EXPECT_EQ(read_bytes(temp.path() / "a file"), "kept");
}

} // namespace
