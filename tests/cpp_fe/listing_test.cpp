// The compiler listing against a golden file.
#include "fixture.hpp"
#include "../shared/tempdir.hpp"

#include "base/diag.hpp"
#include "base/driver.hpp"
#include "base/listing.hpp"
#include "base/options.hpp"
#include "base/srcfile.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#ifndef CPP_FE_GOLDEN
#error "CPP_FE_GOLDEN names the folder of the golden files"
#endif

namespace {

// Drives the listing writer and compares its output, byte for byte, with golden files. SetUp
// resets the front end's state and fixes the clock; a test then opens the listing at path, feeds
// it and ends in expectGolden. That call deletes the writer before it reads the file, so nothing
// can be written to the listing after it.
class Listing : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrontEnd();
        bridge::reset();
        ResetExprGlobals();
        ResetListingState();
        fatalMsgCount = severeMsgCount = 0;
        // A date taken from compilationTime depends on the local time zone, so both are fixed
        // here; tzset makes the C library take up the new TZ.
        setenv("TZ", "UTC", 1);
        tzset();
        compilationTime = 1700000000;   // 11/14/23 22:13:20
        dir = tmp.path();
        path = dir + "/out.lst";
        Options.optSourceListing = 1;
        Options.optTitle = "unit.cpp";
    }
    void TearDown() override
    {
        delete listingFile;
        Options.optSourceListing = 0;
        Options.optPageLength = 0;
        Options.optTitle = nullptr;
        Options.optSubtitle = nullptr;
        listingMessageHook = nullptr;
        ResetExprGlobals();
        std::remove(path.c_str());
    }
    void expectGolden(const char* name)
    {
        delete listingFile;
        std::string got = Slurp(path);
        std::string want = Slurp(std::string(CPP_FE_GOLDEN) + "/" + name);
        // With this variable set, the output replaces the golden file and nothing is compared, so
        // such a run passes whatever the text is.
        if (std::getenv("CPP_FE_WRITE_GOLDEN")) {
            std::ofstream(std::string(CPP_FE_GOLDEN) + "/" + name, std::ios::binary) << got;
            return;
        }
        EXPECT_EQ(got, want);
    }
    Temp_Dir tmp{"cppfe_lst"};
    std::string dir, path;
};

TEST_F(Listing, SourceLinesMessagesAndEpilogue)
{
    OpenListing(path.c_str());
    ListHeader();
    SetFileNumber("main.cpp", 0, nullptr, 0, 0, 0);
    SetFileNumber("inc.h", 0, nullptr, 0, 0, 0);
    listingFile->PutSourceLine("int a;\n", 7, 0, 1);
    error(3090, 0, 1, 4, "a", "b", nullptr);
    // The length counts the line end: 8 here with CR LF, 7 for the first line with LF alone.
    listingFile->PutSourceLine("int b;\r\n", 8, 0, 2);
    std::string longLine(200, 'x');
    listingFile->PutSourceLine(longLine.c_str(), longLine.size(), 0, 3);
    ListIncludes();
    listingFile->Epilogue();
    EXPECT_EQ(bridge::reported.size(), 1u);
    expectGolden("listing.lst");
}

TEST_F(Listing, PagesBreakAtThePageLength)
{
    Options.optPageLength = 12;
    Options.optSubtitle = "sub";
    OpenListing(path.c_str());
    ListHeader();
    for (int i = 1; i <= 5; ++i)
        listingFile->PutSourceLine("x;\n", 3, 0, i);
    expectGolden("paged.lst");
}

TEST_F(Listing, RecentLinesAndLongLines)
{
    OpenListing(path.c_str());
    for (int i = 1; i <= 4; ++i)
        listingFile->PutSourceLine("y\n", 2, 0, i);
    EXPECT_EQ(listingFile->SrcLineStatus(0, 4), 1);
    EXPECT_EQ(listingFile->SrcLineStatus(0, 2), 1);
    EXPECT_EQ(listingFile->SrcLineStatus(0, 1), 0);
    listing_long_line writer("    ");
    // 300 characters without a blank give the writer no word boundary to break at.
    writer.out_long_line(("\n" + std::string(300, 'z')).c_str());
    expectGolden("longline.lst");
}

TEST_F(Listing, OptionSummary)
{
    OpenListing(path.c_str());
    ListOptions();
    expectGolden("options.lst");
}

} // namespace
