import { chooseLocalFiles, mimeTypeOf } from "../core/files";

/** A workbook the user chose; reading it may still fail. */
export interface ChosenWorkbook {
  name: string;
  read(): Promise<File>;
}

const EXCEL_EXTENSIONS = ["xlsx", "xls", "csv", "ods"];

/**
 * Asks for one spreadsheet the server reads: the host's open dialog in the
 * window, the browser's file input in a tab. Null when the user cancelled;
 * a failing dialog throws its error text.
 */
export async function chooseWorkbook(): Promise<ChosenWorkbook | null> {
  const [chosen] = await chooseLocalFiles({
    filterName: "Excel",
    extensions: EXCEL_EXTENSIONS,
    multiple: false,
  });
  if (chosen === undefined) return null;
  return {
    name: chosen.name,
    read: async () =>
      new File([(await chosen.read()) as Uint8Array<ArrayBuffer>], chosen.name, {
        type: mimeTypeOf(chosen.name),
      }),
  };
}
