#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

// Short-lived interpreter commands of the backend runtime: the pip and venv steps,
// the module import test, the architecture test and the search for a system Python.
// Every command runs with a safe working folder and dies with the application.
namespace InterpreterCommands {

// Machine names (as Python's platform.machine() reports them, lowercased) accepted for
// this computer: x86_64/amd64 on x86-64, aarch64/arm64 on 64-bit ARM.
QStringList acceptedMachineNames();

// The folders and file names searched for a system Python, in order: every name is
// tried in a folder before the next folder.
QStringList defaultSearchFolders();
QStringList searchFileNames();

// The environment of a command run by run(): `base` with the pip switches set to "1".
QProcessEnvironment commandEnvironment(const QProcessEnvironment &base);

// Runs a command, passing every piece of its output (standard output and error
// interleaved, decoded as UTF-8 with replacement characters) to onOutput. Returns when
// it exits with status 0; throws AppError with "<file name> failed with status N" for
// any other status, or with the launch error's text when it cannot start.
QCoro::Task<void> run(QString executable, QStringList arguments, std::function<void(const QString &)> onOutput,
                      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

// True when "import <module>" succeeds with the interpreter; false on any failure.
QCoro::Task<bool> canImport(QString python, QString module,
                            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

// True when the interpreter reports one of acceptedMachineNames(); false on any failure.
QCoro::Task<bool> pythonMatchesCurrentArchitecture(
    QString python, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

// The probes run with `environment` unchanged (the application's own).

// The program that findSystemPython() gives every candidate.
QString probeProgram();

// The first executable candidate that runs the probe with status 0, or none.
QCoro::Task<std::optional<QString>> findSystemPython(
    QStringList folders = defaultSearchFolders(),
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

} // namespace InterpreterCommands
