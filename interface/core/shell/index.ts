export { useDialogs, type Dialogs, type RenderDialog } from "./dialogs";
export { Shell, type ShellProps } from "./Shell";
export {
  SECTIONS,
  type Navigate,
  type ScreenProps,
  type Screens,
  type Sections,
  type SectionId,
  type WipeDialogProps,
} from "./sections";
