#pragma once

#include "app/message_service.h"

#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace koravin {

// Desktop services for tests: records every box and answers with scripted buttons (OK when the
// script is empty). A box shown without waiting answers the same way at once, or, while
// holdBoxesShownWithoutWaiting is set, stays open until the test answers it or the tool closes
// it. Installed while it lives.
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
    // A box shown without waiting that the test holds open.
    struct HeldBox {
        std::function<void(int)> answered;
        int escapeAnswer = MessageResult::Ok;
        bool open = true;
        bool closedByTool = false; // through the closer, not by the test's answer

        void Answer(int result) {
            if (!open)
                return;
            open = false;
            answered(result);
        }
    };

    MessageCloser ShowMessageWithoutWaiting(QWidget*, const QString& text, const QString& caption,
                                            unsigned style,
                                            std::function<void(int)> answered) override {
        if (!holdBoxesShownWithoutWaiting) {
            answered(ShowMessage(text, caption, style));
            return [] {};
        }
        boxes.push_back({text, caption, style});
        const int buttons = static_cast<int>(style & 0x0FU);
        const int escape = buttons == 1   ? MessageResult::Cancel
                           : buttons == 4 ? MessageResult::No
                                          : MessageResult::Ok;
        auto box = std::make_shared<HeldBox>(HeldBox{std::move(answered), escape});
        heldBoxes.push_back(box);
        return [box] {
            if (box->open)
                box->closedByTool = true;
            box->Answer(box->escapeAnswer);
        };
    }
    // The held boxes still open.
    int OpenHeldBoxes() const {
        int open = 0;
        for (const auto& box : heldBoxes)
            open += box->open;
        return open;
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
    bool holdBoxesShownWithoutWaiting = false;
    std::vector<std::shared_ptr<HeldBox>> heldBoxes; // in the order shown
    std::vector<QUrl> openedUrls;
    std::vector<QStringList> startedPrograms; // each: the program, then its arguments

private:
    DesktopServices* m_previous;
};

} // namespace koravin
