// SPDX-License-Identifier: LGPL-2.1-or-later
#include "telvane/OutsideOpener.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace telvane {

OutsideOpener::OutsideOpener(QObject* parent)
    : QObject(parent), m_program(QStandardPaths::findExecutable(QStringLiteral("xdg-open"))) {}

void OutsideOpener::open(const QUrl& address) {
    emit started(address);
    if (m_program.isEmpty()) {
        emit failed(address, QStringLiteral("桌面没有打开网页的程序（找不到 xdg-open）"));
        return;
    }
    // The process object lives until the opener ends, or with this object;
    // a browser the opener started outlives both. No pipes: a browser that
    // writes to its output must not stop when nobody reads it.
    auto* process = new QProcess(this);
    process->setProgram(m_program);
    process->setArguments({address.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    // Only the first outcome counts: an error, the end, or the patience.
    auto decided = std::make_shared<bool>(false);
    const QString name = QFileInfo(m_program).fileName();
    auto fail = [this, address, decided](const QString& reason) {
        if (*decided) return;
        *decided = true;
        emit failed(address, reason);
    };
    connect(process, &QProcess::errorOccurred, this,
            [process, fail, name](QProcess::ProcessError e) {
                if (e == QProcess::FailedToStart) {
                    fail(QStringLiteral("%1 无法启动").arg(name));
                    process->deleteLater();
                }
            });
    connect(process, &QProcess::finished, this,
            [process, fail, name, decided](int code, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit)
                    fail(QStringLiteral("%1 意外终止").arg(name));
                else if (code != 0)
                    fail(QStringLiteral("%1 返回 %2，桌面可能没有设置浏览器").arg(name).arg(code));
                *decided = true;
                process->deleteLater();
            });
    QTimer::singleShot(m_patienceMs, process, [decided] { *decided = true; });
    process->start();
}

}  // namespace telvane
