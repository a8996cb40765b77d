// What the candidates folder lends to other screens on purpose; everything
// else in it is its own.
export {
  aiStatusTone,
  candidateDate,
  candidateDateTime,
  decisionTone,
  verdictDecision,
  verdictLabel,
  verdictTone,
  type StatusTone,
} from "./status";
export { StatusLabel } from "./StatusLabel";
export { CvActions, type CvActionsApplication } from "./CvActions";
export {
  CvUploadDialog,
  useCvUploadDialog,
  type CvUploadDialogProps,
  type CvUploadOptions,
} from "./CvUploadDialog";
export {
  AiClassification,
  type ClassifiedApplication,
} from "./AiClassification";
export {
  DecisionPanel,
  type DecisionPanelHandle,
  type DecisionPanelProps,
} from "./DecisionPanel";
export { offeredDecisions, TRANSITIONS } from "./decision";
export { AiReportChat, currentConversation } from "./AiReportChat";
export { CandidatesScreen } from "./CandidatesScreen";
