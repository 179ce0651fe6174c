/*
 * A plain holder of pointers to the scanner test window's widgets, menus and actions, which
 * setupUi is there to fill for the main window passed to it. The pointers have no initial values,
 * so none may be read before setupUi has run. The class declares no destructor and so deletes none
 * of the widgets itself.
 */
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

// Only a pointer to the view is held, so this declaration spares users of the form the view's own
// header.
class ImageView;

// The scanner test's form: its widgets by the names the window's code and the
// tests know them by.
class Ui_zqnprobeClass
{
public:
    void setupUi(QMainWindow *window);

    QWidget *m_centralWidget;
    QFrame *m_headerFrame;
    QFrame *m_mainFrame;
    QFrame *m_resultFrame;
    QFrame *m_currentStatusFrame;
    QLabel *m_dsLabel;
    QComboBox *m_dsSelectBox;
    QPushButton *m_startScanButton;
    QFrame *m_statusFrame;
    QLabel *m_dsmStateLabel;
    QLabel *m_dsmState;
    QLabel *label;
    QFrame *m_resultFrame_2;
    QLabel *m_labelOK;
    QLabel *m_labelFailed;
    QPushButton *m_resetFailedButton;
    QPushButton *m_SaveImage;
    QFrame *frame;
    ImageView *m_imageView;
    QFrame *m_showDetailFrame;
    QCheckBox *m_showDetailsCB;
    QPushButton *m_copyLogToClipButton;
    QPushButton *m_copyLogToFileButton;
    QListWidget *m_logWindowBox;
    QMenuBar *m_menuBar;
    QStatusBar *m_statusBar;
    QMenu *m_menuFile;
    QMenu *m_menuOptions;
    QMenu *m_menuHelp;
    QAction *m_actionRescanDS;
    QAction *m_actionQuit;
    QAction *m_actionUseDSM2;
    QAction *m_actionShowUserInterface;
    QAction *m_actionAbout;

private:
    void setupStatusColumn();
    void setupLogControls();
    void setupMenus(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};
