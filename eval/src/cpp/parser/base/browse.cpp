// Browse database.
#include "browse.hpp"
#include "sysserv.hpp"

void BrowseBeginRange(int, int) {}
void BrowseEndRange(int, int, int) {}
void BrowseDeleteFiles() {}
