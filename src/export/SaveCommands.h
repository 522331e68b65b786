// The Save, Save All and "Save all sub-sounds…" commands of the main window.
#pragma once

#include "ui/FormSeam.h"

/// Save: the selected bank's chosen sub-sounds (else its first) into a chosen folder; the
/// first listed bank, and an account of it, when the selected one's file cannot be made.
void SaveCommand(FormSeam& form);
/// Save All: the first sub-sound of every listed bank; what failed is told at the end.
void SaveAllCommand(FormSeam& form);
/// "Save all sub-sounds…": every sub-sound of the bank the list shows, names made unique.
void SaveSubSoundsCommand(FormSeam& form);
