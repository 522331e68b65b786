// libvorbisenc 1.3.7 loses a residue setup (2848 bytes) twice each time it sets up its 5.1
// encoder (6 channels at 44.1, 48 or 64 kHz): vorbis_encode_setup_init overwrites the
// pointer of one it already allocated. Nothing the caller does frees it, so the leak checker
// of sanitizer builds is told to expect it.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:vorbis_encode_setup_init\n";
}
