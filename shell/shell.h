// The program shell: start-up, the main menu loop and what the loop carries out itself.
#pragma once
#include <cstdint>

extern uint16_t readycheck; // the drive-ready check is enabled
extern uint16_t curyear, curmonth, curday;
extern uint16_t curhour, curmin;

int mainmenu(int argc, char** argv);
void breakhandler();
void showinstructions();
void leavescreen();
// Exit status for when the scripted input runs out: non-zero with unsaved changes.
int input_end_status();
