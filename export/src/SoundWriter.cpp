/*
 * Turns a format's title and inclusive loop into Vorbis-style comments, only when end >= start:
 * start 100, end 199 give LOOPSTART=100, LOOPLENGTH=100.
 */
#include "export/SoundWriter.h"

namespace corvane {

std::vector<std::string> TagComments(const SoundFileFormat& format)
{
    std::vector<std::string> comments;
    if (!format.title.empty()) {
        comments.push_back("TITLE=" + format.title);
    }
    if (format.loop && format.loop->end >= format.loop->start) {
        comments.push_back("LOOPSTART=" + std::to_string(format.loop->start));
        comments.push_back(
            "LOOPLENGTH=" + std::to_string(format.loop->end - format.loop->start + 1));
    }
    return comments;
}

} // namespace corvane
