/** Anything a folder can stand for: a position or a source. */
export interface FolderOwner {
  name?: string | null;
  folderName?: string | null;
}

const FOLDER_NAME_LENGTH = 80;

/**
 * The form under which folder names and record names are compared: no
 * accents, lower case, every run of other characters one "-", none at the ends.
 */
export function folderSlug(text: string | null | undefined): string {
  return (text ?? "")
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

/** The folder a new position is given: its slug, kept short. */
export function positionFolderName(name: string | null | undefined): string {
  return folderSlug(name)
    .slice(0, FOLDER_NAME_LENGTH)
    .replace(/^-+|-+$/g, "");
}

/**
 * A folder may carry the owner's folder name or its plain name; folder names
 * win over plain names wherever they sit in the list.
 */
export function findByFolder<T extends FolderOwner>(
  folder: string | null | undefined,
  owners: readonly T[],
): T | undefined {
  const slug = folderSlug(folder);
  if (!slug) return undefined;
  return (
    owners.find((owner) => folderSlug(owner.folderName) === slug) ??
    owners.find((owner) => folderSlug(owner.name) === slug)
  );
}
