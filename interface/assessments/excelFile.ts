import { chooseFiles, localFileAsUpload } from "../core/files";

/** A workbook the user chose; reading it may still fail. */
export interface ChosenWorkbook {
  name: string;
  read(): Promise<File>;
}

const EXCEL_EXTENSIONS = ["xlsx", "xls", "csv", "ods"];

/**
 * Asks for one spreadsheet the server reads; null when the user cancelled.
 * A failing dialog throws its error text.
 */
export async function chooseWorkbook(): Promise<ChosenWorkbook | null> {
  const [path] = await chooseFiles("Excel", EXCEL_EXTENSIONS);
  if (path === undefined) return null;
  return {
    name: path.split(/[\\/]/).pop() || path,
    read: () => localFileAsUpload(path),
  };
}
