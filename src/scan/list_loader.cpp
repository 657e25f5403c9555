#include "scan/list_loader.h"

#include "platform/program_dir.h"
#include "scan/list_file.h"

void LoadDatabaseList(WindowOps& window) {
    window.SetListLayout(ListLayout::Scan);
    window.RemoveAllRows();
    int row = 0;
    for (const DatabaseListRecord& record : ReadDatabaseList(g_strProgramDir)) {
        window.InsertRow(row, std::to_string(row + 1));
        window.SetCell(row, 1, record.strFileName);
        window.SetCell(row, 2, LoadedSizeText(record.strSize));
        window.SetCell(row, 3, record.strLastWrite);
        window.SetCell(row, 4, record.strPath);
        ++row;
    }
}
