export { Shell, type ShellProps } from "./Shell";
export {
  SECTIONS,
  pendingReviewCount,
  type Navigate,
  type ScreenProps,
  type Screens,
  type SectionId,
  type WipeDialogProps,
} from "./sections";
