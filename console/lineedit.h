// The line editor (getname) and lists of file specifications (GET_LIST).
#pragma once
#include <cstdint>

struct filespec {
    char name[9];
    char ext[4];
    filespec* next;
};

extern uint16_t inputaborted; // last getname ended by ESC or out of memory

char* getname(int size, int upcase); // heap text (core_free) or nullptr
filespec* GET_LIST();
void freelist(filespec* head);
