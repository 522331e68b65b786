// The window program's "Save all sub-sounds…" of one bank, from start to quit: the main window
// shown with the bank listed, the button's command run with the folder answered through the
// dialog seam, as a user picks it. Boxes the command shows are printed on standard error; the
// command's own wall time (from the press until it returns, its summary reached) on standard
// output, "command: SECONDS", since starting and quitting a window takes longer than the save.
#include <chrono>
#include <cstdio>

#include <QFileInfo>
#include <QTimer>

#include "ui/Application.h"
#include "ui/FormSeam.h"
#include "ui/MainForm.h"

namespace {

class AnsweredDialogs : public Dialogs {
public:
    explicit AnsweredDialogs(QString folder)
        : folder_(std::move(folder))
    {
    }
    QStringList OpenFiles(QWidget*, const QString&) override { return {}; }
    std::optional<QString> ChooseFolder(const QString&, const QString&) override { return folder_; }
    void ResultBox(const QString& text) override { Print("result", text); }
    void ErrorBox(const QString& text) override { Print("error", text); }
    void ExceptionBox(const QString& text) override { Print("exception", text); }
    void SummaryBox(const QString& text) override { Print("summary", text); }
    std::optional<QString> OpenSoundFile(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QString> SaveFileName(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    KeyAnswer AskKey(const QString&, const QString&) override { return {}; }

    int boxes = 0;

private:
    void Print(const char* kind, const QString& text)
    {
        ++boxes;
        std::fprintf(stderr, "%s box: %s\n", kind, text.toLocal8Bit().constData());
    }

    QString folder_;
};

} // namespace

int main(int argc, char** argv)
{
    CorvaneApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: bench_window_save BANK FOLDER\n");
        return 2;
    }
    AnsweredDialogs dialogs(QFileInfo(arguments[2]).absoluteFilePath());
    SetDialogs(&dialogs);
    TMainForm form;
    form.show();
    form.AddFiles({QFileInfo(arguments[1]).absoluteFilePath()});
    QTimer::singleShot(0, &form, [&form] {
        const auto start = std::chrono::steady_clock::now();
        form.SaveSubSoundsBtnClick();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("command: %.4f\n", took.count());
        QApplication::quit();
    });
    const int status = app.exec();
    SetDialogs(nullptr);
    return status != 0 || dialogs.boxes > 0 ? 1 : 0;
}
