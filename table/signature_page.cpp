/*
 * Builds a page widget whose vertical layout holds one table grid; both are Qt children, freed
 * with the page.
 */
#include "table/signature_page.h"

#include <QTableWidget>
#include <QVBoxLayout>

TSignaturePage::TSignaturePage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  SignatureGrid1 = new QTableWidget(this);
  SignatureGrid1->setObjectName("SignatureGrid1");
  layout->addWidget(SignatureGrid1);
}

void TSignaturePage::SignaturesToGrid() {}
void TSignaturePage::GridToSignatures(bool) {}
