// The file that backs every node's EEPROM, one region per node.
#pragma once

inline constexpr int DEFAULT_EEPROM_SIZE = 0x80000;

int createEEPROM(const char* file, int motes, int eempromBytes);
int namedEEPROM(const char* name, int fnumMotes, int eepromSize);
int anonymousEEPROM(int fnumMotes, int eepromSize);
