export { AdminOnly, NOT_ADMIN_TEXT } from "./AdminOnly";
export {
  PromptDialog,
  useAsk,
  type ConfirmQuestion,
  type PromptQuestion,
} from "./Ask";
export { Badge, type BadgeTone } from "./Badge";
export { BarList, type Bar, type BarTone } from "./BarList";
export { Button, IconButton, type ButtonVariant } from "./Button";
export { ConfirmDialog } from "./ConfirmDialog";
export {
  formatDate,
  formatDateTime,
  formatShortDateTime,
  formatTime,
} from "./dates";
export { DownloadButton } from "./DownloadButton";
export { EmptyState } from "./EmptyState";
export {
  FigureTiles,
  type Figure,
  type FigureTone,
} from "./FigureTiles";
export { Card, Field, PageHeading } from "./Layout";
export { Modal, type ModalWidth } from "./Modal";
export { Notice, type NoticeKind } from "./Notice";
export { NoticeStack } from "./NoticeStack";
export { BusyLabel, Spinner } from "./Spinner";
export { Switch } from "./Switch";
export { Table, VirtualTable, type TableColumn } from "./Table";
export { showToast, type ToastAction, type ToastKind } from "./toast";
export { ToastArea } from "./ToastArea";
export { WordConfirmDialog } from "./WordConfirmDialog";
