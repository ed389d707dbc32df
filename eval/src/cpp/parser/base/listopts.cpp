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

const char* const kIndent = "                                    ";   // 36 blanks

void put(const char* s)
{
    listingFile->Put(s);
}

// Text id filled with one insert, through the long-line writer.
void longText(int id, const char* insert)
{
    char* t = RetrieveMessage(MSG_TEXT, id, insert ? insert : "", nullptr, nullptr);
    listing_long_line(kIndent).out_long_line(t);
    feDelete(t);
}

bool switchOn(const char* entry)
{
    int i = SwitchIndex(entry);
    return i >= 0 && compilerSwitches.sw[i];
}

// "/I  value", or the short form "/I" without a value.
std::string fieldLine(const char* label, const char* gap, const char* value)
{
    std::string s = Text(3122);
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
    l.section = 3019;
    l.PutLine(Text(3019));
    char* head = RetrieveMessage(MSG_TEXT, 3089, Text(3068), nullptr, nullptr);
    put(head);
    feDelete(head);
    put(Text(3090));
    put(Text(3121));
    const SystemSpecifics& s = sysSpecifics;
    longText(3091, s.sourceFileName);
    if (switchOn("/Fa"))
        longText(3123, s.outputNames[1]);
    longText(3092, s.outputNames[0]);
    if (switchOn("/Fm"))
        longText(3124, s.outputNames[2]);
    if (!switchOn("/C "))
        longText(3093, s.outputNames[4]);
    if (switchOn("/Fb"))
        longText(3125, s.outputNames[3]);
    longText(3094, l.Name());
    put(Text(3095));
    // The switch list: 18 per line, "/Fd" always shown on.
    int fd = SwitchIndex("/Fd");
    if (fd >= 0)
        compilerSwitches.sw[fd] = 1;
    std::vector<std::string> switches, categories;
    for (int i = 0; i < kSwitchCount; ++i) {
        const char* e = optext + 3 * i;
        if (e[0] == '/')
            switches.push_back(std::string(e, 3) + (compilerSwitches.sw[i] ? "+" : "-"));
    }
    for (const InfoCategoryName* c = infoCategoryNames; c->name; ++c) {
        bool on = c->index >= 0 && Options.optInfo && Options.optInfo->category[c->index];
        categories.push_back(std::string(c->name) + (on ? "+" : "-"));
    }
    putItems(switches, 18, Text(3096));
    putItems(categories, 13, Text(3122));
    const CommonOptions& o = Options;
    char maxErrors[16] = "";
    if (compilerSwitches.showMaxErrors)
        std::snprintf(maxErrors, sizeof maxErrors, "%u", static_cast<unsigned>(o.optMaxErrors));
    char enumDigit = o.optEnum && o.optEnum->desiredSize ? static_cast<char>('0' + o.optEnum->desiredSize) : '-';
    char levels[] = {'a', 'c', 'e'};
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "%s/M%c  /R%c  /S%c  /Sp%d  /G%d  /W%d  /H%d  /Lp%d  /N%s  /Oi%d  /Su%c\n",
                  Text(3122), o.optDefaultLinkage == 8 ? 's' : 'p',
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
    if (o.optTempInc && o.optTempIncDir)
        put((std::string(Text(3122)) + "/Ft " + o.optTempIncDir + "\n").c_str());
    else
        put((std::string(Text(3122)) + (o.optTempInc ? "/Ft+\n" : "/Ft-\n")).c_str());
    put("\n");
    l.section = 0;
    l.ListNewPage();
}
