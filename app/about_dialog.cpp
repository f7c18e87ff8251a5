/*
 * Builds the about box: the generated form is set up first, then the icon, the title, the maker
 * text and the home-page link are filled from the text table. An activated link is handed to the
 * desktop to open as a URL, and OK accepts the dialog.
 */
#include "about_dialog.h"

#include "dialog_units.h"
#include "images.h"
#include "message_service.h"
#include "tab_order.h"
#include "texts.h"
#include "ui_about_dialog.h"

#include <QUrl>

namespace koravin {

const QString AboutDialog::kHomePageDomain = QStringLiteral("www.koravin.example");

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::AboutDialog>()), m_linkTarget(LoadText(10108)) {
    m_ui->setupUi(this);
    setWindowIcon(ApplicationIcon());
    setWindowTitle(LoadText(10072));
    m_ui->makerLabel->setText(LoadText(10011));
    m_ui->homePageLink->SetLink(kHomePageDomain, m_linkTarget);
    m_ui->okButton->setMinimumSize(DialogUnitsSize(*this, 50, 14));
    // The label passes its link target as text, and the lambda opens it as a URL; the dialog keeps
    // no other state about the link.
    connect(m_ui->homePageLink, &QLabel::linkActivated, this,
            [](const QString& target) { Desktop().OpenUrl(QUrl(target)); });
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    // The dialog opens on OK, so that Enter closes it; Tab reaches the link, and Enter there
    // opens it.
    SetTabOrder({m_ui->okButton, m_ui->homePageLink});
    m_ui->okButton->setFocus();
    // expandedTo keeps the larger width and the larger height, so a large font makes the box
    // bigger instead of clipping its contents.
    setFixedSize(DialogUnitsSize(*this, 191, 71).expandedTo(sizeHint()));
}

AboutDialog::~AboutDialog() = default;

} // namespace koravin
