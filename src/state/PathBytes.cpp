/*
 * Turns a Qt path into file-system bytes. When the path's encoding names nothing, the last part is
 * matched against the folder's entries as Qt decodes them, and the folder itself is resolved the
 * same way, part by part.
 */
#include "state/PathBytes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>

#include "export/NameText.h"

namespace {

bool Exists(const std::string& bytes)
{
    struct stat info { };
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    return ::lstat(bytes.c_str(), &info) == 0;
}

/// The entry of the folder `folder` (bytes) whose name Qt reads as `name`; empty when none.
std::string EntryReadAs(const std::string& folder, const QString& name)
{
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir)
        return {};
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        if (QFile::decodeName(entry->d_name) == name) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

std::string PathBytes(const QString& path)
{
    const std::string encoded = QFile::encodeName(path).toStdString();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (Exists(encoded) || slash < 0)
        return encoded;
    const QString name = path.mid(slash + 1);
    if (name.isEmpty())
        return encoded;
    // A slash at position 0 means the root: the folder stays empty, the root is listed, and the
    // result is "/" plus the entry.
    const std::string folder = slash == 0 ? std::string() : PathBytes(path.left(slash));
    const std::string entry = EntryReadAs(folder, name);
    return entry.empty() ? encoded : folder + '/' + entry;
}

QString DisplayFileName(const std::string& path)
{
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    return QString::fromStdString(corvane::NameAsUtf8(path.substr(path.rfind('/') + 1)));
}
