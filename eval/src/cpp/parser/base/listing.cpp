// The compiler listing.
#include "listing.hpp"
#include "diag.hpp"
#include "driver.hpp"
#include "festore.hpp"
#include "msgtext.hpp"
#include "options.hpp"
#include "srcfile.hpp"
#include "sysserv.hpp"

#include <cpppp.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

// Builds a paged compiler listing and keeps diagnostics under the source lines they belong to.
// Text passing through ListingFile::Write has its newlines counted, and a full page makes
// ListNewPage print the page header and the heading of the current section. Messages arrive
// through ListingMessage and wait in a queue until PutSourceLine has handled a line, or until the
// epilogue or the destructor empties it. With an error file requested, message lines also go to a
// temporary file, which ListEpilogue copies back under its own heading. Page and statement numbers
// are file-level state, so they run on until ResetListingState clears them.
ListingFile* listingFile;
time_t compilationTime;

void ListingMessage(const char* line, int column, int severity);

struct SavedMsg {
    FE_CLASS_ALLOC(SavedMsg)
    SavedMsg* next;
    char* text;
    // Negative marks a plain message line; zero or more is the number of "=" signs drawn before
    // the "^".
    int32_t column;
};

namespace {

bool headerWritten;
bool sourceHeadingDone;
int32_t pageNumber;
int32_t statementCounter;
const char* formats[5];   // texts 3022, 3059, 3128, 3129, 3130
FILE* tempMsgFile;
BuildString* tempMsgName;
bool tempMsgCreated;
bool inPageHeader;

constexpr size_t kSourceWidth = 96;

void putText(int id)
{
    if (listingFile)
        listingFile->Put(Text(id));
}

void putTextLine(int id)
{
    if (listingFile)
        listingFile->PutLine(Text(id));
}

// A number through a format of the message file (one long argument).
int formatNumber(char* out, size_t size, const char* format, long value)
{
    // The format comes from the message file, so it is checked against the one long argument
    // before use. A mismatch gives an empty text and 0.
    if (!SafeFormat(format, "l")) {
        out[0] = '\0';
        return 0;
    }
    return std::snprintf(out, size, format, value);
}

// ListNewPage calls this for every new page, so a long section repeats its heading. ListHeader and
// the end of ListOptions set section to 0 to get a page without one.
void sectionHeading(int section)
{
    switch (section) {
    case T_Options:
        putTextLine(T_Options);
        break;
    case T_Source:
        for (int id : {T_Source, T_LineSourceText, T_Text3099, T_Text3100})
            putTextLine(id);
        break;
    case T_IncludeFiles:
        putText(T_IncludeFiles);
        putText(T_NumberFile);
        break;
    case T_CrossReference:
        for (int id : {T_CrossReference, T_NameAttributes, T_Text3109})
            putTextLine(id);
        listingFile->PutLine("");
        break;
    case T_Summary:
        for (int id : {T_Summary, T_Text3062, T_Text3063})
            putText(id);
        break;
    case T_Messages:
        for (int id : {T_Messages, T_Text3083, T_Text3098})
            putText(id);
        break;
    case T_StructureMaps:
        putTextLine(T_StructureMaps);
        break;
    default:
        break;
    }
}

void appendTempMessage(const char* line)
{
    // The name is made at the first message and reused for later ones; without TMP it is relative
    // to the current directory.
    if (!tempMsgName) {
        tempMsgName = new BuildString;
        const char* dir = std::getenv("TMP");
        if (dir)
            tempMsgName->Cat(dir).Cat('/');
        char templ[] = "lstXXXXXX";
        BuildString path;
        path.Cat(tempMsgName->Text()).Cat(templ);
        // mkstemp overwrites the X characters in its argument, so it needs a writable copy, and
        // the changed text then becomes the name.
        char* p = StrDup(path.Text());
        int fd = mkstemp(p);
        if (fd >= 0)
            close(fd);
        tempMsgName->Replace(p);
        feDelete(p);
    }
    // The first message truncates the file and later ones append. If the open fails, the line is
    // missing only from the temporary file, since PutErrorToListing still writes it to the
    // listing.
    FILE* f = IOStreamOpen(tempMsgName->Text(), tempMsgCreated ? "ab" : "wb");
    if (!f)
        return;
    if (!tempMsgCreated)
        IOStream_PutLine("\n", f);
    tempMsgCreated = true;
    IOStream_PutLine(line, f);
    IOStreamClose(f);
}

} // namespace

void DeleteTempMessageFile()
{
    if (tempMsgFile) {
        IOStreamClose(tempMsgFile);
        tempMsgFile = nullptr;
    }
    if (tempMsgName && tempMsgCreated)
        IOStreamUnlink(tempMsgName->Text());
    // The name is kept, so a later message starts the same file again in "wb" mode.
    tempMsgCreated = false;
}

void ResetListingState()
{
    // Clearing sourceHeadingDone together with the formats matters: PutSrc fetches the formats
    // again only when that flag is false.
    headerWritten = sourceHeadingDone = false;
    pageNumber = statementCounter = 0;
    for (const char*& f : formats)
        f = nullptr;
}

void OpenListing(const char* name)
{
    // Deleting the old listing flushes its messages and sets listingActive to 0, so this must come
    // before the flag is set to 1 below.
    delete listingFile;
    listingFile = new ListingFile;
    listingFile->SetName(name);
    globStruct.listingActive = 1;
    listingMessageHook = ListingMessage;
    if (!compilationTime)
        compilationTime = std::time(nullptr);
}

ListingFile::~ListingFile()
{
    // The flush comes first because a page break during it prints section headings through
    // listingFile, which is still set at this point.
    OutputSavedMessages();
    globStruct.listingActive = 0;
    if (listingFile == this)
        listingFile = nullptr;
}

void ListingFile::Write(const char* text, size_t length)
{
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\n')
            continue;
        // With a page length of 3, "a\nb\nc\nd" is written up to and including the third newline,
        // then the new page starts, and "d" follows as the tail after the loop.
        ++lineCount;
        // A page header longer than the page cannot start another page.
        if (Options.optPageLength > 0 && lineCount >= Options.optPageLength && !inPageHeader) {
            OutTextFile::Write(text + start, i + 1 - start);
            start = i + 1;
            lineCount = 0;
            ListNewPage();
        }
    }
    if (start < length)
        OutTextFile::Write(text + start, length - start);
}

void ListingFile::ListNewPage()
{
    // The flag stays set until the function returns, so it covers the section heading as well as
    // the header and subtitle.
    struct HeaderScope {
        HeaderScope() { inPageHeader = true; }
        ~HeaderScope() { inPageHeader = false; }
    } scope;
    lineCount = 0;
    ++pageNumber;
    OutTextFile::Write("\f", 1);
    struct tm t = {};
    localtime_r(&compilationTime, &t);
    char date[64];
    // tm_mon counts from 0 and tm_year from 1900, so a tm_year of 124 prints as 24.
    std::snprintf(date, sizeof date, "%2.2d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d", t.tm_mon + 1,
                  t.tm_mday, t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);
    char page[16];
    std::snprintf(page, sizeof page, "%d", pageNumber);
    const char* title = Options.optTitle ? Options.optTitle : GetMainSourceFileName();
    char* header = RetrieveMessage(MSG_TEXT, T_Page, title, date, page);
    Put(header);
    feDelete(header);
    if (Options.optSubtitle) {
        const char* s = Options.optSubtitle;
        size_t n = std::strlen(s);
        // The step and the piece size of 89 must stay equal, or characters would be lost or
        // repeated. A subtitle of 200 characters prints as lines of 89, 89 and 22.
        for (size_t i = 0; i < n; i += listing_long_line::max_fname_in_title) {
            size_t k = n - i < 89 ? n - i : 89;
            Write(s + i, k);
            Write("\n", 1);
        }
    }
    sectionHeading(section);
}

void ListHeader()
{
    if (!globStruct.listingActive || !listingFile)
        return;
    listingFile->lineCount = 0;
    listingFile->section = 0;
    listingFile->ListNewPage();
    headerWritten = true;
}

void ListingFile::PutSrc(const char* text, size_t length, int, int line)
{
    if (!Options.optSourceListing)
        return;
    // The first listed line prints the heading and fetches the formats. ListHeader resets section
    // to 0, so section is set after it; the other way round the heading would be lost from later
    // pages.
    if (!sourceHeadingDone) {
        sourceHeadingDone = true;
        if (!headerWritten)
            ListHeader();
        section = T_Source;
        sectionHeading(section);
        const int ids[5] = {T_Ld_3022, T_Ld_3059, T_Ld_3128, T_Ld_3129, T_SSS_3130};
        for (int i = 0; i < 5; ++i)
            formats[i] = Text(ids[i]);
    }
    char lineText[32];
    int n = formatNumber(lineText, sizeof lineText, formats[1], line);
    FE_ASSERT(n > 0);
    FE_ASSERT(n < 20);
    FE_ASSERT(length > 0);
    // Drops the line end, with or without a carriage return, so that the statement number can
    // follow on the same line. "\r\n" leaves a length of 0.
    if (length > 1 && text[length - 1] == '\n') {
        --length;
        if (length > 0 && text[length - 1] == '\r')
            --length;
    }
    size_t pos = 0;
    // A line of 200 characters becomes pieces of 96, 96 and 8, the first two ending in a
    // backslash. All repeat the line number, but each takes a new statement number. Testing at the
    // end lets an empty line still print once.
    do {
        size_t piece = length - pos > kSourceWidth ? kSourceWidth : length - pos;
        bool cut = length - pos > kSourceWidth;
        char stmtText[32];
        int m = formatNumber(stmtText, sizeof stmtText, formats[3], ++statementCounter);
        FE_ASSERT(m > 0);
        FE_ASSERT(m < 20);
        BuildString src;
        src.Cat(text + pos, piece);
        if (cut)
            src.Cat('\\');
        char out[512];
        if (SafeFormat(formats[4], "sss"))
            std::snprintf(out, sizeof out, formats[4], lineText, src.Text(), stmtText);
        else
            out[0] = '\0';
        Put(out);
        pos += piece;
    } while (pos < length);
}

void ListingFile::PutSourceLine(const char* text, size_t length, int file, int line)
{
    PutSrc(text, length, file, line);
    // Shifts from the oldest slot down, so that no entry is overwritten before it is copied. The
    // position is recorded even when PutSrc lists nothing because the source listing is off.
    for (int i = 2; i > 0; --i) {
        lastFiles[i] = lastFiles[i - 1];
        lastLines[i] = lastLines[i - 1];
    }
    lastFiles[0] = file;
    lastLines[0] = line;
    OutputSavedMessages();
}

int ListingFile::SrcLineStatus(int file, int line) const
{
    // The three last lines are checked first, so a line that is both recorded and current gives 1,
    // not 2.
    for (int i = 0; i < 3; ++i)
        if (lastFiles[i] == file && lastLines[i] == line)
            return 1;
    ppCoords at;
    ppGetCoords(&at);
    if (static_cast<int>(at.file) == file && static_cast<int>(at.line) == line)
        return 2;
    return 0;
}

void ListingFile::SaveMsgLine(const char* text, int column)
{
    SavedMsg* m = new SavedMsg;
    m->next = nullptr;
    m->text = StrDup(text);
    m->column = column;
    // Appending at the tail keeps the messages in the order of arrival, with each marker ahead of
    // its message.
    if (savedTail)
        savedTail->next = m;
    else
        savedHead = m;
    savedTail = m;
}

void ListingFile::OutputSavedMessages()
{
    while (savedHead) {
        SavedMsg* m = savedHead;
        // The entry leaves the list before it is printed, and its text and node are freed
        // afterwards.
        savedHead = m->next;
        if (m->column < 0)
            PutErrorToListing(m->text);
        else
            PutFingerToListing(m->text, m->column);
        feDelete(m->text);
        delete m;
    }
    savedTail = nullptr;
}

void ListingFile::Epilogue()
{
    // Waiting messages have to come out before the summary page; this also puts them in the
    // temporary file that ListEpilogue copies.
    OutputSavedMessages();
    ListEpilogue();
}

void ListingFile::PutErrorToListing(const char* line)
{
    if (Options.optErrorFile)
        appendTempMessage(line);
    Put(line);
}

void ListingFile::PutFingerToListing(const char* text, int count)
{
    if (text)
        Put(text);
    // A count of 5 draws "=====^", which puts the "^" after five characters.
    for (int i = 0; i < count; ++i)
        Write("=", 1);
    Write("^\n", 2);
}


void ListEpilogue()
{
    if (!globStruct.listingActive || !listingFile)
        return;
    ListingFile& l = *listingFile;
    // Set before the new page, because ListNewPage is what prints the summary heading.
    l.section = T_Summary;
    l.ListNewPage();
    const char* counts = Text(T_MessagesDTotalDUnrecoverable);
    char line[256];
    if (SafeFormat(counts, "iiiiii"))
        std::snprintf(line, sizeof line, counts, totalMsgCount, fatalMsgCount, severeMsgCount,
                      errorMsgCount, warningMsgCount, infoMsgCount);
    else
        line[0] = '\0';
    l.Put(line);
    putText(T_Text3088);
    if (Options.optErrorFile && totalMsgCount != 0 && tempMsgName && tempMsgCreated) {
        FILE* f = IOStreamOpen(tempMsgName->Text(), "rb");
        if (f) {
            l.Write("\n", 1);
            // Set before the copy, so that page breaks inside the messages repeat this heading and
            // not the summary's.
            l.section = T_Messages;
            sectionHeading(T_Messages);
            char buf[1024];
            while (IOStream_GetLine(buf, sizeof buf, f))
                l.Put(buf);
            putText(T_EndMessages);
            IOStreamClose(f);
        }
        DeleteTempMessageFile();
    }
    putText(T_EndListing);
}

void ListIncludes()
{
    // Entry 0 is left out of the list, so with fewer than two files there is nothing to print.
    if (SourceFileCount() < 2 || !globStruct.listingActive || !Options.optSourceListing ||
        !listingFile)
        return;
    putText(T_IncludeFiles);
    putText(T_NumberFile);
    listingFile->section = T_IncludeFiles;
    for (int i = 1; i < SourceFileCount(); ++i) {
        char num[48];
        std::snprintf(num, sizeof num, "                   %4d       ", i);
        listingFile->Put(num);
        listingFile->PutLine(GetFileName(i));
    }
    putText(T_Text3086);
}

void listing_long_line::out_long_line(const char* text)
{
    if (!listingFile)
        return;
    ListingFile& l = *listingFile;
    // Leading newlines are written first and do not count towards the line width.
    while (*text == '\n') {
        l.Write("\n", 1);
        ++text;
    }
    size_t n = std::strlen(text);
    size_t indentLength = std::strlen(indent);
    if (n <= static_cast<size_t>(max_listing_len)) {
        l.Write(text, n);
        return;
    }
    l.Write(text, max_listing_len);
    size_t pos = max_listing_len;
    // Continuation lines carry the indent within the same 131 columns. With 36 blanks the width is
    // 95, so 300 characters print as 131, 95 and 74. An indent of 131 or more skips the loop, and
    // the rest goes out as one line.
    size_t width = static_cast<size_t>(max_listing_len) - indentLength;
    while (n - pos >= width && width > 0) {
        l.Write("\n", 1);
        l.Write(indent, indentLength);
        l.Write(text + pos, width);
        pos += width;
    }
    if (pos < n) {
        l.Write("\n", 1);
        l.Write(indent, indentLength);
        l.Write(text + pos, n - pos);
    }
}

// Messages of an active listing: a marker under the source line at the
// column, then the message line; both follow the source line when it is
// listed.
void ListingMessage(const char* line, int column, int)
{
    if (!listingFile)
        return;
    // A column of 0 or above 120 gets the message line without a marker. The -1 below tells
    // OutputSavedMessages that the entry is a message.
    if (column >= 1 && column <= 120)
        listingFile->SaveMsgLine(Text(T_Text3023), column);
    listingFile->SaveMsgLine(line, -1);
}
