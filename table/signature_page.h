#pragma once
// The Signatures page of the table properties window: the signature grid
// and its commands.
#include <QWidget>

class QTableWidget;

class TSignaturePage : public QWidget {
  Q_OBJECT
 public:
  explicit TSignaturePage(QWidget* parent = nullptr);

  QTableWidget* SignatureGrid1 = nullptr;
  // The table's signature list into the grid, and back (takeAddresses: the
  // found addresses typed in the grid are kept).
  void SignaturesToGrid();
  void GridToSignatures(bool takeAddresses);
};
