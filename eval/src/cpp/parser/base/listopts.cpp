// The option summary of the listing.
#include "listing.hpp"
#include "driver.hpp"
#include "festore.hpp"
#include "msgtext.hpp"
#include "options.hpp"
#include "sysserv.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Prints the option summary: the file names in use, the switches and info categories with "+" or
// "-", and the options that carry values. ListOptions runs the whole sequence and hands its text
// to the open listing, so the small helpers rely on its check that a listing exists. File labels
// go through longText, which wraps them with this indent, while lists are split by item count in
// putItems.
const char* const kIndent = "                                    ";   // 36 blanks

void put(const char* s)
{
    listingFile->Put(s);
}

// Text id filled with one insert, through the long-line writer.
void longText(int id, const char* insert)
{
    // A null insert becomes an empty text. With three null inserts RetrieveMessage would pass a
    // count of 0 and the placeholder would not be filled.
    char* t = RetrieveMessage(MSG_TEXT, id, insert ? insert : "", nullptr, nullptr);
    listing_long_line(kIndent).out_long_line(t);
    feDelete(t);
}

bool switchOn(const char* entry)
{
    // A negative index means that the entry is not in the table, which counts as off.
    int i = SwitchIndex(entry);
    return i >= 0 && compilerSwitches.sw[i];
}

// "/I  value", or the short form "/I" without a value.
std::string fieldLine(const char* label, const char* gap, const char* value)
{
    std::string s = Text(T_OptionsIndent);
    s += label;
    if (value) {
        s += gap;
        s += value;
    }
    return s + "\n";
}

// Items separated by blanks, perLine to a line, each line after prefix.
void putItems(const std::vector<std::string>& items, size_t perLine, const char* prefix)
{
    // Forty items at 18 per line give lines of 18, 18 and 4; an empty list prints nothing.
    for (size_t i = 0; i < items.size(); i += perLine) {
        std::string line = prefix;
        for (size_t k = i; k < items.size() && k < i + perLine; ++k)
            line += items[k] + " ";
        put((line + "\n").c_str());
    }
}

} // namespace

void ListOptions()
{
    if (!globStruct.listingActive || !listingFile)
        return;
    ListingFile& l = *listingFile;
    // Set first, so that a page break within the summary repeats this heading; the first one is
    // printed directly below.
    l.section = T_Options;
    l.PutLine(Text(T_Options));
    char* head = RetrieveMessage(MSG_TEXT, T_OptionsHeader, Text(T_OptionsHeaderInsert), nullptr, nullptr);
    put(head);
    feDelete(head);
    put(Text(T_OptionsLine1));
    put(Text(T_OptionsLine2));
    const SystemSpecifics& s = sysSpecifics;
    longText(T_SourceFileLabel, s.sourceFileName);
    if (switchOn("/Fa"))
        longText(T_AssemblerFileLabel, s.outputNames[1]);
    longText(T_ObjectFileLabel, s.outputNames[0]);
    if (switchOn("/Fm"))
        longText(T_MapFileLabel, s.outputNames[2]);
    // The entry is three characters long, so the blank is part of it. This test is reversed: the
    // output file is shown when the switch is off.
    if (!switchOn("/C "))
        longText(T_OutputFileLabel, s.outputNames[4]);
    if (switchOn("/Fb"))
        longText(T_BrowseFileLabel, s.outputNames[3]);
    longText(T_ListingFileLabel, l.Name());
    put(Text(T_OptionsLine3));
    // The switch list: 18 per line, "/Fd" always shown on.
    int fd = SwitchIndex("/Fd");
    // This changes the shared switch table, so the setting remains after the summary is printed.
    if (fd >= 0)
        compilerSwitches.sw[fd] = 1;
    std::vector<std::string> switches, categories;
    for (int i = 0; i < kSwitchCount; ++i) {
        // Entries are three characters each with no separator, so the length is given explicitly.
        // Those that do not begin with "/" are skipped.
        const char* e = optext + 3 * i;
        if (e[0] == '/')
            switches.push_back(std::string(e, 3) + (compilerSwitches.sw[i] ? "+" : "-"));
    }
    for (const InfoCategoryName* c = infoCategoryNames; c->name; ++c) {
        // A negative index, or no category data at all, shows the name with "-".
        bool on = c->index >= 0 && Options.optInfo && Options.optInfo->category[c->index];
        categories.push_back(std::string(c->name) + (on ? "+" : "-"));
    }
    putItems(switches, 18, Text(T_SwitchesLabel));
    putItems(categories, 13, Text(T_OptionsIndent));
    const CommonOptions& o = Options;
    // Stays empty unless the limit is to be shown, which leaves a bare "/N" in the line.
    char maxErrors[16] = "";
    if (compilerSwitches.showMaxErrors)
        std::snprintf(maxErrors, sizeof maxErrors, "%u", static_cast<unsigned>(o.optMaxErrors));
    // A size of 4 gives the character "4"; no enum option or a size of 0 gives "-".
    char enumDigit = o.optEnum && o.optEnum->desiredSize ? static_cast<char>('0' + o.optEnum->desiredSize) : '-';
    char levels[] = {'a', 'c', 'e'};
    char buf[512];
    // The language level picks its letter by remainder, so 4 gives "c". A runtime kind of 0 is
    // replaced by a blank, since a zero character would end the text at that point.
    std::snprintf(buf, sizeof buf,
                  "%s/M%c  /R%c  /S%c  /Sp%d  /G%d  /W%d  /H%d  /Lp%d  /N%s  /Oi%d  /Su%c\n",
                  Text(T_OptionsIndent), o.optDefaultLinkage == 8 ? 's' : 'p',
                  o.optRuntimeKind ? o.optRuntimeKind : ' ', levels[o.optLanguageLevel % 3],
                  compilerSwitches.spValue, o.optTarget, compilerSwitches.warningLevel,
                  static_cast<int>(o.optSignificantLength), static_cast<int>(o.optPageLength),
                  maxErrors, static_cast<int>(o.optInlineThreshold), enumDigit);
    put(buf);
    put(fieldLine("/I", "  ", Options.optIncludeText).c_str());
    put(fieldLine("/Lt", " ", o.optTitle).c_str());
    put(fieldLine("/Lu", " ", o.optSubtitle).c_str());
    put(fieldLine("/B", "  ", o.optLinkText).c_str());
    put(fieldLine("/V", "  ", o.optVersionText).c_str());
    // Three forms are possible: "/Ft" with the directory, "/Ft+" when the option is on without
    // one, and "/Ft-" when it is off.
    if (o.optTempInc && o.optTempIncDir)
        put((std::string(Text(T_OptionsIndent)) + "/Ft " + o.optTempIncDir + "\n").c_str());
    else
        put((std::string(Text(T_OptionsIndent)) + (o.optTempInc ? "/Ft+\n" : "/Ft-\n")).c_str());
    put("\n");
    // With the section cleared, the page that follows the summary starts without the options
    // heading.
    l.section = 0;
    l.ListNewPage();
}
