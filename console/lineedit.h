// The line editor (getname) and lists of filespecs, file name patterns (GET_LIST).
#pragma once
#include <cstdint>

struct filespec {
    char name[9];
    char ext[4];
    filespec* next;
};

extern uint16_t inputaborted; // last getname ended by ESC or out of memory

// The letter ('A' to 'Z') of an Alt+letter key as getkey returns it (scan code times
// 256), by the positions of the letter keys; 0 for every other key.
int alt_letter(uint16_t key);

// The answer is allocated with core_alloc(size); the caller releases it with core_free.
// nullptr for an empty answer, ESC or no core (the last two set inputaborted).
char* getname(int size, int upcase); // heap text (core_free) or nullptr
// Nodes are allocated with core_alloc; the caller releases the list with freelist.
filespec* GET_LIST();
void freelist(filespec* head);
