// Print preparation of 3MF and ZIP files before they are saved: a file that
// holds printable models goes through the print-device dialog, any other is
// normalised by the 3MF post-processing. Until those screens exist the file
// passes unchanged; `setPrintPreparation` lets them plug in.

export interface FileToSave {
  bytes: Uint8Array;
  name: string;
  type: string;
}

// Answers the file to save instead, or null when the user cancelled.
export type PrintPreparation = (file: FileToSave) => Promise<FileToSave | null>;

let preparation: PrintPreparation = async (file) => file;

export function setPrintPreparation(next: PrintPreparation): void {
  preparation = next;
}

export function prepareForPrinting(file: FileToSave): Promise<FileToSave | null> {
  return preparation(file);
}
