// Writes PCM as a WAV file with the 44-byte RIFF header. No Qt in here.
#pragma once
