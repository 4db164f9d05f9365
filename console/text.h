// The number prompt, the wildcard matcher and small text and path helpers.
#pragma once
#include <cstdint>
#include <cstdio>

// Holds a path cut into NUL-terminated pieces by splitpath, so that mergepath can fill each empty
// piece from a default.
struct pathparts {
    char drive[3];
    char dir[64];
    char name[9];
    char ext[6];
};
static_assert(sizeof(pathparts) == 82);

int32_t getnumber(int32_t default_value);
int match_pattern(const char* pattern, const char* subject);
int contains_text(const char* needle, const char* subject);
void splitname(const char* text, char* name, char* ext);
void splitpath(const char* path, pathparts* parts);
// out needs 78 bytes: at most 2 + 63 + 8 + 4 characters and the NUL.
char* mergepath(const char* path, const char* default_path, char* out);
char* readline(char* buf, int n, FILE* stream);
int writeline(const char* text, FILE* stream);
void insertchr(char* buf, char c, int pos, int len);
int trimright(char* text);
void cleanline(char* text);
void freeifset(void* p);
