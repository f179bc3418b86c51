/*
 * Keeps one plain-text file type in a function-local optional. init fills it on its first call and
 * ignores later calls, and Text returns a copy, which is empty until init has run.
 */
#include "services/FileTypesTxt.h"

namespace {
std::optional<FileType>& stored() {
    static std::optional<FileType> type;
    return type;
}
} // namespace

namespace FileTypesTxt {

void init() {
    if (stored()) return;
    FileType t;
    t.name = "text/plain";
    t.extensions = ".asc;.ascii;.bas;.c;.class;.cp;.cpp;.h;.hp;.hpp;.i3;.java;.m2;.m3;.mak;.text;.txt";
    t.macType = "TEXT";
    t.macCreator = "CaSt";
    t.mimeType = "";
    t.imported = true;
    t.conformsTo = "";
    stored() = t;
}

std::optional<FileType> Text() { return stored(); }

} // namespace FileTypesTxt
