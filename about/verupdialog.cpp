#include "verupdialog.h"

#include "ui_verupdialog.h"

verupdialog::verupdialog(
    const QString& name, const QString& version, const QPixmap& icon, QWidget* parent)
    : QDialog(parent)
    , form(nullptr)
    , version(version)
    , name(name)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    form = new Ui::verupdialog;
    form->setupUi(this); // also connects on_btnOk_clicked by name
    form->label->setPixmap(icon);
    form->lblVertext->setText(
        QStringLiteral("<p>このプログラムは Ｑｔライブラリ(LGPL版)を使って開発しています。</p>"
                       "<p>7-zip64.dllを利用させて頂いています。</p>")
        + name + QStringLiteral(" Ver.") + version
        + QStringLiteral(" Copyright &copy; Noctavel developers"));
}

verupdialog::~verupdialog()
{
    delete form;
}

void verupdialog::on_btnOk_clicked()
{
    reject();
}
