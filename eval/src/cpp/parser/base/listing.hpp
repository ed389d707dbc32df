// The compiler listing: source lines with line and statement numbers, the
// messages under the lines they concern, the include list and the epilogue.
#ifndef LISTING_HPP
#define LISTING_HPP

#include "files.hpp"

#include <cstddef>
#include <cstdint>
#include <ctime>

struct SavedMsg;

class ListingFile : public OutTextFile {
public:
    ~ListingFile() override;
    // Counts newlines and starts a new page at the page length.
    void Write(const char* text, size_t length) override;
    void PutSourceLine(const char* text, size_t length, int file, int line);
    int SrcLineStatus(int file, int line) const;
    void SaveMsgLine(const char* text, int column);
    void OutputSavedMessages();
    void Epilogue();
    void PutSrc(const char* text, size_t length, int file, int line);
    void PutErrorToListing(const char* line);
    void PutFingerToListing(const char* text, int count);
    void ListNewPage();

    int32_t lineCount = 0;
    int32_t section = 0;
    int32_t lastFiles[3] = {-1, -1, -1};
    int32_t lastLines[3] = {-1, -1, -1};
    SavedMsg* savedHead = nullptr;
    SavedMsg* savedTail = nullptr;
};

// The open listing, or null.
extern ListingFile* listingFile;
// The compilation's time stamp shown in page headers.
extern time_t compilationTime;

// Opens the listing on a file and makes it active.
void OpenListing(const char* name);
void ListHeader();
void ListEpilogue();
void ListIncludes();
// The option summary.
void ListOptions();
// Forgets the listing state (a new compilation).
void ResetListingState();

struct listing_long_line {
    static constexpr int max_listing_len = 131;
    static constexpr int max_fname_in_title = 89;
    listing_long_line(const char* indent) : indent(indent) {}
    void out_long_line(const char* text);
    const char* indent;
};

#endif
