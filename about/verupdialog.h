#pragma once

#include <QDialog>

namespace Ui {
class verupdialog;
}

// The about box: the program's icon, the credits and the version.
class verupdialog : public QDialog
{
    Q_OBJECT

public:
    verupdialog(const QString& name, const QString& version, const QPixmap& icon,
        QWidget* parent = nullptr);
    ~verupdialog() override;

private slots:
    void on_btnOk_clicked();

private:
    Ui::verupdialog* form;
    QString version;
    QString name;
};
