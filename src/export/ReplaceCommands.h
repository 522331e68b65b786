// "Replace…" and "Save bank as…" of the sub-sound list: new sounds queued for sub-sounds of
// the listed bank, then the bank rebuilt with them into a new file.
#pragma once

#include "ui/FormSeam.h"

inline constexpr char RebuiltText[] = "Rebuilt";
inline constexpr char ReplacedText[] = "Replaced";

/// "Replace…": asks for the sound file that is to take the place of the sub-sound chosen in
/// the list, and queues it (a later one for the same sub-sound takes its place).
void ReplaceCommand(FormSeam& form);
/// "Keep the bank's sound": the sub-sounds chosen in the list are no longer replaced.
void KeepBankSoundCommand(FormSeam& form);
/// "Save bank as…": asks where the listed bank goes, rebuilt with its queued sounds, and
/// writes it there atomically under the long-work dialog; marks its row "Rebuilt". Every
/// reason it cannot (the bank itself as the target, a sound that cannot be read or
/// encoded) is told in one box, and nothing is written then.
void SaveBankAsCommand(FormSeam& form);
