#pragma once

// Framework services that the terminal configures at start-up: alert,
// statistics-service and export switches, the version, the resources module,
// the export module, the class slots for the plug-in manager and the options
// dialog, and the main window's image list. They keep what the terminal
// writes so start-up can be checked; none of them does more yet.

#include "krBaseBrowse.h"
#include "krChart.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QMetaObject;
class TKelBrowseAction;
class TKelContextAction;

extern bool UseAlerts;                // alerts module
extern quint8 YRBTradeEngineID;       // statistics-service client
extern bool UseRTDE;                  // real-time data export
extern qint32 DefaultCpFirmTypeMask;  // counterparty firm types offered by default

void SetApplicationVersion();
QString ApplicationVersion();

// Classes the framework instantiates during its own form creation.
extern const QMetaObject* PluginManagerClass;
extern const QMetaObject* SetupDialogClass;

// The framework's resources module (images, shared value lists).
class TmdlBaseResources : public QObject
{
  Q_OBJECT
public:
  Q_INVOKABLE explicit TmdlBaseResources(QObject* owner = nullptr);
  ~TmdlBaseResources() override;
};
extern TmdlBaseResources* mdlBaseResources;

// Real-time data export: which browse actions it offers, one list per call.
class TmdlRtde : public QObject
{
  Q_OBJECT
public:
  void AddRTDEActions(const QList<TKelBrowseAction*>& actions);
  QList<QStringList> Calls;  // action codes of each call, in order
};
TmdlRtde* mdlRTDE();
void FreeRTDE();

// The main window's image lists: which source images were appended.
QList<int>& MainImageAppends();
// Actions the main window base keeps apart (the liquidation-netting switch).
QList<QPointer<TKelContextAction>>& MainStateActions();
