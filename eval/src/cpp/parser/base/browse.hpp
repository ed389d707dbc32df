// Browse information: objects, references and ranges collected during a
// compilation and written as one binary database.
#ifndef BROWSE_HPP
#define BROWSE_HPP

#include <cstdint>

void BrowseBeginRange(int file, int line);
void BrowseEndRange(int file, int endLine, int newFirstLine);
// Deletes the browse header and string files (error exit).
void BrowseDeleteFiles();

#endif
