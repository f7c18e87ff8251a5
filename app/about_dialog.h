#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class AboutDialog;
}

namespace koravin {

// The version, the maker's name and address, and a link to the maker's home page in the
// current language.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // The link's shown text; its target is text 10108.
    static const QString kHomePageDomain;

    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    QString LinkTarget() const { return m_linkTarget; }

private:
    std::unique_ptr<Ui::AboutDialog> m_ui;
    QString m_linkTarget;
};

} // namespace koravin
