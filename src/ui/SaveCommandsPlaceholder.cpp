// Stands in for the save commands until they land in src/export/.
#include "ui/MainForm.h"

void TMainForm::SaveBtnClick() { }
void TMainForm::SaveAllBtnClick() { }
