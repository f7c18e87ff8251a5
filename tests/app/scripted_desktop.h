#pragma once

#include "app/message_service.h"

#include <QString>
#include <QUrl>

#include <deque>
#include <vector>

namespace koravin {

// Desktop services for tests: records every box and answers with scripted buttons (OK when the
// script is empty). Installed while it lives.
class ScriptedDesktop final : public DesktopServices {
public:
    struct Box {
        QString text;
        QString caption;
        unsigned style;
    };

    ScriptedDesktop() : m_previous(SetDesktopServices(this)) {}
    ~ScriptedDesktop() override { SetDesktopServices(m_previous); }

    int ShowMessage(const QString& text, const QString& caption, unsigned style) override {
        boxes.push_back({text, caption, style});
        if (answers.empty())
            return MessageResult::Ok;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString GetSaveFileName(QWidget*, const FileDialogRequest&) override { return {}; }
    QString GetOpenFileName(QWidget*, const FileDialogRequest&) override { return {}; }
    bool OpenUrl(const QUrl& url) override {
        openedUrls.push_back(url);
        return true;
    }
    // Records the start; nothing is run.
    ProgramStart StartDetached(const QString& program, const QStringList& arguments,
                               const QString&) override {
        startedPrograms.push_back(QStringList{program} + arguments);
        return {true, {}};
    }

    std::vector<Box> boxes;
    std::deque<int> answers;
    std::vector<QUrl> openedUrls;
    std::vector<QStringList> startedPrograms; // each: the program, then its arguments

private:
    DesktopServices* m_previous;
};

} // namespace koravin
