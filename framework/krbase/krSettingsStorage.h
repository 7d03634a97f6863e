#pragma once

#include "krErrors.h"

#include <QDomDocument>
#include <QString>
#include <functional>

// Raised when a settings file cannot be written; a file that cannot be read
// is reported through TSettingsLoadError instead, so start-up goes on with
// defaults.
class ESettingsError : public EKrError
{
public:
  using EKrError::EKrError;
};

// Why the last load did not take the file: its full name, the 1-based line
// and column of the fault (0 when not a parse error) and the reason.
struct TSettingsLoadError
{
  QString FileName;
  int Line = 0;
  int Column = 0;
  QString Reason;

  bool IsError() const { return !Reason.isEmpty(); }
  QString Text() const;
};

// The folder and user the settings files belong to.
class TSettingsManager
{
public:
  virtual ~TSettingsManager() = default;

  const QString& Folder() const { return fFolder; }
  virtual void SetFolder(const QString& folder) { fFolder = folder; }
  const QString& UserID() const { return fUserID; }
  virtual void SetUserID(const QString& userID) { fUserID = userID; }

private:
  QString fFolder;
  QString fUserID;
};

// One XML settings file. Load never throws for a bad file: it starts from an
// empty document, keeps the error, and leaves the file on disk untouched.
// Such a file is only replaced once a setting changed (MarkModified), and it
// is first copied aside (BackupFileName). Save writes through QSaveFile: a
// temporary file in the same folder, flushed, then renamed over the old one.
class TSettingsStorage
{
public:
  explicit TSettingsStorage(const QString& rootName = QStringLiteral("settings"));
  virtual ~TSettingsStorage() = default;

  // File name relative to the manager's folder (or absolute).
  void InitFileName(const QString& fileName) { fFileName = fileName; }
  const QString& BaseFileName() const { return fFileName; }
  QString FileName() const;

  // Attaches to the manager and loads the file.
  void SetManager(TSettingsManager* manager);
  TSettingsManager* Manager() const { return fManager; }

  QDomDocument& GetDocument() { return fDocument; }
  QDomElement DocumentElement();

  // Returns false when the file existed but could not be taken; see LoadError.
  virtual bool Load();
  // Writes the document. Returns false when it kept a bad file because
  // nothing changed since it was found; throws ESettingsError when writing fails.
  virtual bool Save();

  const TSettingsLoadError& LoadError() const { return fLoadError; }
  bool HasBadFile() const { return fBadFile; }
  // The copy made of a bad file before it was overwritten (empty until then).
  const QString& BackupFileName() const { return fBackupFileName; }

  void MarkModified() { fModified = true; }
  bool Modified() const { return fModified; }

  // Told of every load failure (the shell shows it); may be empty.
  static std::function<void(const TSettingsLoadError&)> OnLoadError;

protected:
  void ResetDocument();

private:
  QString MakeBackupName() const;

  QString fRootName;
  QString fFileName;
  TSettingsManager* fManager = nullptr;
  QDomDocument fDocument;
  TSettingsLoadError fLoadError;
  QString fBackupFileName;
  bool fBadFile = false;
  bool fModified = false;
};
